// Mesh drawing: client arrays fed from buffer objects when the driver has them, compiled
// into a display list on the first draw of a static mesh.
#include <GL/glew.h>

#include <algorithm>

#include "morva/src/mesh/mesh.h"
#include "morva/src/opengl/opengl.h"
#include "morva/src/opengl/shader.h"

namespace morva {

void mesh::gen_buffers() {
    if (caps.vbo) {
        glGenBuffersARB(MESH_NUM_ATTRIBS, vbo);
    }
}

bool mesh::has_buffers() const {
    return caps.vbo && vbo[0] != 0;
}

void mesh::delete_gl_objects() {
    drop_dlist();
    if (vbo[0]) {
        glDeleteBuffersARB(MESH_NUM_ATTRIBS, vbo);
    }
}

void mesh::drop_dlist() {
    if (dlist) {
        glDeleteLists(dlist, 1);
        dlist = 0;
    }
}

// The pointer GL is to read the array from: offset 0 in the attribute's buffer object,
// (re)filled first when it is stale, or the array itself without buffer objects. A mesh
// made before the driver's buffer objects were known has none of its own: binding buffer 0
// there would hand GL a null client pointer.
const void *mesh::array_source(int attr, const void *data, int count, int elem_size,
                               unsigned target) {
    if (!has_buffers()) {
        return data;
    }
    glBindBufferARB(target, vbo[attr]);
    if (!vbo_valid[attr]) {
        glBufferDataARB(target, (GLsizeiptrARB)count * elem_size, data, GL_DYNAMIC_DRAW_ARB);
        vbo_valid[attr] = true;
    }
    return nullptr;
}

void mesh::setup_arrays() {
    if (vert) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(
            3, GL_FLOAT, 0,
            array_source(MESH_ATTR_VERTEX, vert, nvert, sizeof *vert, GL_ARRAY_BUFFER_ARB));
    }
    if (norm) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(
            GL_FLOAT, 0,
            array_source(MESH_ATTR_NORMAL, norm, nnorm, sizeof *norm, GL_ARRAY_BUFFER_ARB));
    }
    if (texcoord) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(
            2, GL_FLOAT, 0,
            array_source(MESH_ATTR_TEXCOORD, texcoord, ntc, sizeof *texcoord, GL_ARRAY_BUFFER_ARB));
    }
    if (tang && caps.glsl) {
        glEnableVertexAttribArrayARB(TANGENT_ATTRIB_LOCATION);
        glVertexAttribPointerARB(
            TANGENT_ATTRIB_LOCATION, 3, GL_FLOAT, GL_FALSE, 0,
            array_source(MESH_ATTR_TANGENT, tang, ntang, sizeof *tang, GL_ARRAY_BUFFER_ARB));
    }
    if (has_buffers()) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    }
}

void mesh::draw() {
    // No triangles (a model group without any): nothing to hand the driver, whose draw
    // from empty buffer objects crashes.
    if (index ? nindex == 0 : nvert == 0) {
        return;
    }
    if (dlist) {
        glCallList(dlist);
        return;
    }
    if (!dynamic) {
        dlist = glGenLists(1);
        glNewList(dlist, GL_COMPILE);
    }

    setup_arrays();
    if (!index) {
        glDrawArrays(GL_TRIANGLES, 0, nvert);
    } else {
        const void *indices = array_source(MESH_ATTR_INDEX, index, nindex, sizeof *index,
                                           GL_ELEMENT_ARRAY_BUFFER_ARB);
        glDrawElements(GL_TRIANGLES, nindex, GL_UNSIGNED_INT, indices);
        if (has_buffers()) {
            glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
        }
    }

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (caps.glsl) {
        glDisableVertexAttribArrayARB(TANGENT_ATTRIB_LOCATION);
    }

    if (dynamic) {
        return;
    }
    glEndList();
    glCallList(dlist);
}

// Lines from each position along its vector, scale long.
static void draw_vectors(const Vector3 *pos, const Vector3 *vec, int count, float scale,
                         const Vector4 &colour) {
    if (!vec) {
        return;
    }
    glBegin(GL_LINES);
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    for (int i = 0; i < count; i++) {
        Vector3 end = pos[i] + vec[i] * scale;
        glVertex3f(pos[i].x, pos[i].y, pos[i].z);
        glVertex3f(end.x, end.y, end.z);
    }
    glEnd();
}

void mesh::draw_normals(float scale, const Vector4 &colour) const {
    draw_vectors(vert, norm, std::min(nvert, nnorm), scale, colour);
}

void mesh::draw_tangents(float scale, const Vector4 &colour) const {
    draw_vectors(vert, tang, std::min(nvert, ntang), scale, colour);
}

void mesh::draw_points(float size, const Vector4 &colour) const {
    glPushAttrib(GL_POINT_BIT);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(size);
    glBegin(GL_POINTS);
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    for (int i = 0; i < nvert; i++) {
        glVertex3f(vert[i].x, vert[i].y, vert[i].z);
    }
    glEnd();
    glPopAttrib();
}

}  // namespace morva
