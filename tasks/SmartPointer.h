// Counted shared owning pointers and bound member calls.
#pragma once

#include "foundation/miMemory.h"

// Deletes the object the way its class wants it deleted: through its virtual
// destructor where it has one, with its own destructor otherwise.
template <class T>
struct delete_function {
  void operator()(T* object) const { delete object; }
};

// Wrap a raw pointer just once and copy from there: each wrap starts its own count at 1, so two
// separate wraps would both delete the object.
template <class T, class D = delete_function<T>>
class SmartPointer : public CmiAlloc {
 public:
  SmartPointer() = default;
  explicit SmartPointer(T* object) : m_object(object) {
    if (object) {
      // The object is owned from the call on: if the count can't be allocated, it is deleted
      // before the exception leaves, so the caller must not delete it again.
      try {
        m_count = new int(1);
      } catch (...) {
        D()(object);
        throw;
      }
    }
  }
  SmartPointer(const SmartPointer& other) : m_object(other.m_object), m_count(other.m_count) {
    if (m_count) ++*m_count;
  }
  SmartPointer& operator=(const SmartPointer& other) {
    if (other.m_object == m_object) return *this;
    T* object = other.m_object;
    int* count = other.m_count;
    // Counted up before release(), with both fields already in locals, because dropping the old
    // object may destroy other itself, as when a pointer to a node takes over that node's own next
    // pointer.
    if (count) ++*count;
    release();
    m_object = object;
    m_count = count;
    return *this;
  }
  virtual bool operator==(const SmartPointer& other) const { return m_object == other.m_object; }
  virtual bool operator!=(const SmartPointer& other) const { return m_object != other.m_object; }
  virtual ~SmartPointer() { release(); }

  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  int useCount() const { return m_count ? *m_count : 0; }

 private:
  void release() {
    if (!m_count) return;
    if (--*m_count == 0) {
      T* object = m_object;
      int* count = m_count;
      // Emptied before the delete, so a destructor that reaches back to this pointer finds it null
      // and can't release twice.
      m_object = nullptr;
      m_count = nullptr;
      if (object) D()(object);
      delete count;
      return;
    }
    m_object = nullptr;
    m_count = nullptr;
  }

  T* m_object = nullptr;
  int* m_count = nullptr;
};

class FunctorBase : public CmiAlloc {
 public:
  virtual ~FunctorBase() {}
  virtual bool operator()() = 0;
  virtual bool forward() = 0;
};

// Holds a bare pointer and doesn't delete the object, which must outlive the functor.
template <class T>
class ClassFunctor : public FunctorBase {
 public:
  typedef bool (T::*Member)();
  ClassFunctor(Member member, T* object) : m_member(member), m_object(object) {}
  bool operator()() override { return (m_object->*m_member)(); }
  bool forward() override { return (m_object->*m_member)(); }

 private:
  Member m_member;
  T* m_object;
};
