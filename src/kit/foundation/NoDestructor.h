#pragma once

// Storage for a process-wide object that is made on first use and never destroyed, so threads
// still running at exit (queue workers, the tor thread) never meet a destroyed global. Wrap it in
// a function-local static; the object lives in the static's storage, not on the heap.

#include <new>
#include <utility>

namespace kit {

template <typename T>
class NoDestructor {
  public:
    // Makes the object in place from `args`.
    template <typename... Args>
    explicit NoDestructor(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;
    ~NoDestructor() = default;

    // The object.
    T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    T* operator->() { return &get(); }
    T& operator*() { return get(); }

  private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kit
