// Sorting the short lists of the step: a ball's candidates and its collision records.
#ifndef SRC_SIM_SORT_FEW_H_
#define SRC_SIM_SORT_FEW_H_

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

// As std::stable_sort, without its buffer for the handful of items a list usually holds.
template <class T>
void stable_sort_few(std::vector<T> *list) {
    constexpr size_t FEW = 16;
    if (list->size() > FEW) {
        // Equal ints cannot be told apart, so any order of them is stable; a crowd's candidate
        // lists are long, and std::sort needs no buffer.
        if constexpr (std::is_same_v<T, int>) {
            std::sort(list->begin(), list->end());
        } else {
            std::stable_sort(list->begin(), list->end());
        }
        return;
    }
    T *first = list->data();
    for (size_t i = 1; i < list->size(); i++) {
        T item = first[i];
        size_t j = i;
        while (j > 0 && item < first[j - 1]) {
            first[j] = first[j - 1];
            j--;
        }
        first[j] = item;
    }
}

#endif  // SRC_SIM_SORT_FEW_H_
