// One-word holders of a PD document and of a viewer document. They do not own
// the documents; two holders are equal when they hold the same handle.
#pragma once

#include "QormTypes.h"

class CPDDoc {
 public:
  CPDDoc(PDDoc* doc = nullptr) : m_doc(doc) {}
  PDDoc* get() const { return m_doc; }
  operator PDDoc*() const { return m_doc; }
  bool operator==(const CPDDoc& other) const { return m_doc == other.m_doc; }

 private:
  PDDoc* m_doc = nullptr;
};

class CHXDoc {
 public:
  CHXDoc(HXDoc* doc = nullptr) : m_doc(doc) {}
  HXDoc* get() const { return m_doc; }
  operator HXDoc*() const { return m_doc; }
  bool operator==(const CHXDoc& other) const { return m_doc == other.m_doc; }

 private:
  HXDoc* m_doc = nullptr;
};

static_assert(sizeof(CPDDoc) == sizeof(void*) && sizeof(CHXDoc) == sizeof(void*), "one handle each");
