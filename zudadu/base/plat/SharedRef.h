#pragma once
// plat::SharedRef<T>: a shared handle to a heap object. Every handle to the
// same object sits in one ring (a doubly linked circle of handles): copying a
// handle joins the ring, destroying or re-pointing one leaves it, and the
// handle that leaves a ring of one deletes the object (through its virtual
// destructor when T has one). An empty handle holds null and is alone.
//
// Handles are not thread-safe: all handles of one object belong to one
// thread at a time.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace plat {

namespace detail {
// The ring links, shared by handles of every pointer type so that a handle
// to a derived class and one to its base can share one ring.
struct SharedRefLink {
  SharedRefLink() noexcept : prev(this), next(this) {}
  bool alone() const noexcept { return next == this; }
  void joinAfter(SharedRefLink* other) noexcept {
    prev = other;
    next = other->next;
    other->next->prev = this;
    other->next = this;
  }
  void leave() noexcept {
    prev->next = next;
    next->prev = prev;
    prev = next = this;
  }
  // Takes the place of other in its ring (other is left alone).
  void replace(SharedRefLink* other) noexcept {
    if (other->alone()) {
      prev = next = this;
      return;
    }
    prev = other->prev;
    next = other->next;
    prev->next = this;
    next->prev = this;
    other->prev = other->next = other;
  }
  SharedRefLink* prev;
  SharedRefLink* next;
};
} // namespace detail

template <typename T>
class SharedRef : private detail::SharedRefLink {
  template <typename U>
  friend class SharedRef;

public:
  SharedRef() noexcept : ptr_(nullptr) {}
  SharedRef(std::nullptr_t) noexcept : ptr_(nullptr) {}
  // Takes ownership of a new object (null gives an empty handle).
  explicit SharedRef(T* p) noexcept : ptr_(p) {}

  SharedRef(const SharedRef& o) noexcept : ptr_(o.ptr_) { joinOf(o); }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedRef(const SharedRef<U>& o) noexcept : ptr_(o.ptr_) {
    joinOf(o);
  }
  SharedRef(SharedRef&& o) noexcept : ptr_(o.ptr_) { takeFrom(o); }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedRef(SharedRef<U>&& o) noexcept : ptr_(o.ptr_) {
    takeFrom(o);
  }

  ~SharedRef() { release(); }

  // The new ring is joined before the old object may go, so assigning a
  // handle held inside the current object is safe.
  SharedRef& operator=(const SharedRef& o) {
    copyIn(o);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedRef& operator=(const SharedRef<U>& o) {
    copyIn(o);
    return *this;
  }
  SharedRef& operator=(SharedRef&& o) noexcept {
    moveIn(o);
    return *this;
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedRef& operator=(SharedRef<U>&& o) noexcept {
    moveIn(o);
    return *this;
  }
  SharedRef& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Leaves the ring (deleting the object when this was its last handle) and
  // becomes empty / takes a new object.
  void reset(T* p = nullptr) {
    if (p == ptr_) return;
    release();
    ptr_ = p;
  }

  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  T& operator*() const noexcept { return *ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  bool operator==(const SharedRef& o) const noexcept { return ptr_ == o.ptr_; }
  bool operator==(std::nullptr_t) const noexcept { return ptr_ == nullptr; }

  // Number of handles in this handle's ring (0 for an empty handle).
  size_t useCount() const noexcept {
    if (!ptr_) return 0;
    size_t n = 1;
    for (const SharedRefLink* l = next; l != this; l = l->next) ++n;
    return n;
  }

private:
  template <typename U>
  void joinOf(const SharedRef<U>& o) noexcept {
    if (ptr_) joinAfter(const_cast<detail::SharedRefLink*>(
                static_cast<const detail::SharedRefLink*>(&o)));
  }
  template <typename U>
  void takeFrom(SharedRef<U>& o) noexcept {
    replace(static_cast<detail::SharedRefLink*>(&o));
    o.ptr_ = nullptr;
  }
  template <typename U>
  void copyIn(const SharedRef<U>& o) {
    if ((const void*)&o == (const void*)this || o.ptr_ == ptr_) return;
    T* old = ptr_;
    bool last = old && alone();
    leave();
    ptr_ = o.ptr_;
    joinOf(o);
    if (last) delete old;
  }
  template <typename U>
  void moveIn(SharedRef<U>& o) noexcept {
    if ((const void*)&o == (const void*)this) return;
    if (o.ptr_ == ptr_) {
      o.reset();  // same object: one handle fewer
      return;
    }
    T* old = ptr_;
    bool last = old && alone();
    leave();
    ptr_ = o.ptr_;
    takeFrom(o);
    if (last) delete old;
  }
  void release() noexcept {
    T* p = ptr_;
    ptr_ = nullptr;
    if (!p) return;
    if (alone()) {
      delete p;
    } else {
      leave();
    }
  }

  T* ptr_;
};

} // namespace plat
