/*
 * Builds and caches GLSL programs through the ARB shader-object API. get_shader finds and reads
 * each stage file, compiles it and links the stages. The link records which active uniforms are
 * registered globally, and the result is stored in shader_cache under the joined file names.
 * Compiling a new stage clears `linked`, and ready_for_use relinks lazily before bind or
 * set_uniform touches the program. bind sends the recorded global uniforms and then makes the
 * program current. set_uniform switches to the program for a moment, because ARB uniform calls
 * write to whichever program is current.
 */
#include "morva/src/opengl/shader.h"

#include <GL/glew.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "morva/src/base/datapath.h"
#include "morva/src/base/log.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/uniform.h"

namespace morva {

// Filled by add_shader; destroy_shaders deletes every shader in it and empties it.
std::map<std::string, shader *> shader_cache;

namespace {

// Buffer for one active uniform name; the driver truncates a longer name to fit, ending it with a
// null.
constexpr int UNIFORM_NAME_SIZE = 1024;

// The driver's info log of a shader or program object; empty when it has none.
std::string info_log(GLhandleARB obj) {
    // The reported length counts the terminating null, so a log of 11 characters reports 12; zero
    // means there is no log.
    GLint len = 0;
    glGetObjectParameterivARB(obj, GL_OBJECT_INFO_LOG_LENGTH_ARB, &len);
    if (len <= 0) {
        return std::string();
    }
    // For a reported 12 this reserves 13 zero bytes; after the driver writes, the string is cut at
    // the first null, leaving the 11 characters of text.
    std::string text(size_t(len) + 1, '\0');
    glGetInfoLogARB(obj, len, nullptr, &text[0]);
    text.resize(strlen(text.c_str()));
    return text;
}

// Completes a "compiling %s... " or "linking... " line.
void log_outcome(bool ok, const std::string &info) {
    if (ok) {
        if (info.empty()) {
            log_info("done\n");
        } else {
            log_info("done: %s\n", info.c_str());
        }
    } else {
        if (info.empty()) {
            log_error("failed\n");
        } else {
            log_error("failed: %s\n", info.c_str());
        }
    }
}

// The whole file as text. Only regular files no larger than the cap are read, so a device
// or a pipe cannot block or flood the loader.
bool read_shader_file(const char *path, std::string *text) {
    struct stat st;
    // Checking before opening refuses directories, devices and pipes, whose fopen or read could
    // block.
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        log_error("shader file is not a regular file: %s\n", path);
        return false;
    }
    FILE *fp = fopen(path, "rb");
    if (!fp) {
        log_error("failed to open shader file: %s\n", path);
        return false;
    }
    // Checked again on the opened stream, because the path may name a different file by the time
    // fopen runs; the size used below comes from this second check.
    bool ok = fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_size > MAX_SHADER_FILE_SIZE) {
        log_error("shader file too large: %s\n", path);
        ok = false;
    } else if (ok) {
        // The buffer is sized from the file and must be filled exactly, so a short read fails. An
        // empty regular file gives empty text and succeeds.
        text->assign(size_t(st.st_size), '\0');
        ok = fread(&(*text)[0], 1, text->size(), fp) == text->size();
        if (!ok) {
            log_error("failed to read shader file: %s\n", path);
        }
    }
    // Reached on every path once the file opened.
    fclose(fp);
    return ok;
}

std::string cache_key(const char *vs_file, const char *ps_file) {
    // Names are joined with no separator, e.g. "a.vs" and "b.ps" give "a.vsb.ps"; a missing stage
    // adds nothing.
    return std::string(vs_file) + ps_file;
}

}  // namespace

shader::~shader() {
    // Without GLSL, compile_shader and link return before creating any object, so there is nothing
    // to delete; handles still at 0 are skipped.
    if (caps.glsl) {
        if (vertex_shader) {
            glDeleteObjectARB(vertex_shader);
        }
        if (fragment_shader) {
            glDeleteObjectARB(fragment_shader);
        }
        if (program) {
            glDeleteObjectARB(program);
        }
    }
}

bool shader::load_shader(const char *file, int type) {
    char path[PATH_SIZE];
    // find_file resolves the name through the data search path; the bare name is kept for the log
    // lines.
    if (!find_file(file, path, PATH_SIZE)) {
        log_error("shader file not found: %s\n", file);
        return false;
    }
    std::string text;
    if (!read_shader_file(path, &text)) {
        return false;
    }
    return compile_shader(text.c_str(), type, file);
}

bool shader::compile_shader(const char *src, int type, const char *name) {
    if (!caps.glsl) {
        log_error("compile_shader failed, no GLSL support\n");
        return false;
    }
    if (!name) {
        name = "<unknown>\n";
    }
    log_info("compiling %s... ", name);

    // The existing stage of this type stays untouched until the new object compiles.
    GLhandleARB obj = glCreateShaderObjectARB(type);
    glShaderSourceARB(obj, 1, &src, nullptr);
    glCompileShaderARB(obj);
    GLint status = 0;
    glGetObjectParameterivARB(obj, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    log_outcome(status != 0, info_log(obj));
    if (!status) {
        glDeleteObjectARB(obj);
        return false;
    }

    // Any type other than GL_VERTEX_SHADER_ARB goes into the fragment slot.
    unsigned int &stage = type == GL_VERTEX_SHADER_ARB ? vertex_shader : fragment_shader;
    if (stage) {
        glDeleteObjectARB(stage);
    }
    stage = obj;
    // The program no longer matches the stages, so ready_for_use relinks before the next bind or
    // set_uniform.
    linked = false;
    return true;
}

bool shader::link() {
    if (!caps.glsl) {
        log_error("link failed, no GLSL support\n");
        return false;
    }
    GLhandleARB prog = glCreateProgramObjectARB();
    // Attribute bindings take effect only when the program links, so this must come before
    // glLinkProgramARB.
    glBindAttribLocationARB(prog, TANGENT_ATTRIB_LOCATION, "attr_tangent");
    // Either stage may be absent; a pair with only a fragment file links that stage alone.
    if (vertex_shader) {
        glAttachObjectARB(prog, vertex_shader);
    }
    if (fragment_shader) {
        glAttachObjectARB(prog, fragment_shader);
    }
    glLinkProgramARB(prog);
    GLint status = 0;
    glGetObjectParameterivARB(prog, GL_OBJECT_LINK_STATUS_ARB, &status);
    // The log is read before the outcome is known, so it is printed on success as well as on
    // failure.
    std::string info = info_log(prog);

    log_info("linking... ");
    log_outcome(status != 0, info);
    if (!status) {
        glDeleteObjectARB(prog);
        return false;
    }
    // The old program is deleted only after the new one has linked.
    if (program) {
        glDeleteObjectARB(program);
    }
    program = prog;
    linked = true;
    // Active uniforms are known only after a successful link, so the list is rebuilt on every
    // relink.
    cache_state_uniforms();
    return true;
}

void shader::cache_state_uniforms() {
    state_uniforms.clear();
    GLint count = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_ACTIVE_UNIFORMS_ARB, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[UNIFORM_NAME_SIZE];
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        glGetActiveUniformARB(program, i, sizeof name, &len, &size, &type, name);
        // Indexes whose query raised a GL error are skipped. Names missing from global_uniforms
        // are left for explicit set_uniform calls.
        if (glGetError() == GL_NO_ERROR && global_uniform_defined(name)) {
            log_info("found cached shader variable: %s\n", name);
            state_uniforms.push_back(name);
        }
    }
}

bool shader::ready_for_use() {
    if (!caps.glsl) {
        return false;
    }
    // There is no program yet, or a stage changed since the last link; when the link fails the
    // caller gets false and sends nothing.
    if (!program || !linked) {
        return link();
    }
    return true;
}

template <class Send>
bool shader::send_uniform(const char *name, Send send) {
    if (!ready_for_use()) {
        return false;
    }
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // ARB uniform calls take no program argument, so this program is made current for the call
    // unless it already is.
    bool switched = GLuint(current) != program;
    if (switched && !use_program(program)) {
        return false;
    }
    // The location is -1 when the name is not an active uniform, for instance one declared but
    // unused; nothing is sent, but the earlier program is still restored.
    GLint loc = glGetUniformLocationARB(program, name);
    if (loc != -1) {
        send(loc);
    }
    if (switched) {
        // A saved value of 0 puts back fixed-function drawing.
        use_program(GLuint(current));
    }
    return loc != -1;
}

bool shader::set_uniform(const char *name, int value) {
    return send_uniform(name, [&](GLint loc) { glUniform1iARB(loc, value); });
}

bool shader::set_uniform(const char *name, float value) {
    return send_uniform(name, [&](GLint loc) { glUniform1fARB(loc, value); });
}

bool shader::set_uniform(const char *name, double value) {
    // Narrowed to float, because only single-precision uniforms are sent.
    return set_uniform(name, float(value));
}

bool shader::set_uniform(const char *name, const Vector3 &value) {
    return send_uniform(name, [&](GLint loc) { glUniform3fARB(loc, value.x, value.y, value.z); });
}

bool shader::set_uniform(const char *name, const Vector4 &value) {
    return send_uniform(
        name, [&](GLint loc) { glUniform4fARB(loc, value.x, value.y, value.z, value.w); });
}

bool shader::set_uniform(const char *name, const Matrix4x4 &value) {
    // Rows go in transposed, so GLSL sees the matrix the rows mean.
    return send_uniform(name,
                        [&](GLint loc) { glUniformMatrix4fvARB(loc, 1, GL_TRUE, &value.m[0][0]); });
}

bool shader::bind() {
    if (!ready_for_use()) {
        return false;
    }
    // The uniforms go in before the program becomes current; each send switches to this program
    // and back unless it is already current.
    for (const std::string &name : state_uniforms) {
        apply_global_uniform(name.c_str(), this);
    }
    return use_program(program);
}

bool init_shaders() {
    return true;
}

void destroy_shaders() {
    for (auto &entry : shader_cache) {
        // Deletes the shader stored under each key; the emptied cache makes the next get_shader
        // build again.
        delete entry.second;
    }
    shader_cache.clear();
}

shader *get_shader(const char *vs_file, const char *ps_file) {
    if (!vs_file && !ps_file) {
        return nullptr;
    }
    if (!vs_file) {
        vs_file = "";
    }
    if (!ps_file) {
        ps_file = "";
    }
    auto it = shader_cache.find(cache_key(vs_file, ps_file));
    if (it != shader_cache.end()) {
        return it->second;
    }

    // The unique_ptr deletes the half-built shader on every early return below, so a failure
    // leaves no cache entry and no leak.
    std::unique_ptr<shader> sh(new (std::nothrow) shader);
    if (!sh) {
        return nullptr;
    }
    // An empty name skips that stage.
    if (*vs_file && !sh->load_shader(vs_file, GL_VERTEX_SHADER_ARB)) {
        return nullptr;
    }
    if (*ps_file && !sh->load_shader(ps_file, GL_FRAGMENT_SHADER_ARB)) {
        return nullptr;
    }
    if (!sh->link()) {
        return nullptr;
    }
    // The cache takes ownership, and the caller gets the same pointer.
    add_shader(vs_file, ps_file, sh.get());
    return sh.release();
}

bool add_shader(const char *vs_file, const char *ps_file, shader *sh) {
    try {
        // operator[] inserts a new entry or overwrites an existing one; an insertion that throws
        // bad_alloc is reported as false.
        shader_cache[cache_key(vs_file ? vs_file : "", ps_file ? ps_file : "")] = sh;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void set_shader(shader *sh) {
    if (!caps.glsl) {
        return;
    }
    if (sh) {
        sh->bind();
    } else {
        // Program 0 returns to fixed-function drawing.
        glUseProgramObjectARB(0);
    }
}

bool use_program(unsigned int program) {
    glUseProgramObjectARB(program);
    // An error left pending by an earlier GL call also makes this false.
    return glGetError() == GL_NO_ERROR;
}

}  // namespace morva
