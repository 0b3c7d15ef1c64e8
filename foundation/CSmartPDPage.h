// The holder of one acquired host page, and framed wrappers of page calls.
//
// A host raise leaves a host call by a long jump, which runs no destructor.
// While a holder lives as a local variable it is itself a host exception
// frame: a raise that reaches it releases the page and raises the same code
// on to the next frame outward. A holder inside a heap object never
// registers; its destructor only releases the page.
//
// Best use: make the holder before opening the frame that guards its host
// calls, so that a raise lands in that frame and leaves the holder in scope;
// the holder's own frame stays the safety net for bare calls.
#pragma once

#include <cstdint>

#include "QormTypes.h"
#include "foundation/CErr.h"
#include "hft/PDModel.h"

class CSmartPDPage {
 public:
  CSmartPDPage();
  // Acquires the page (btraise_error on a host raise; nothing stays registered then).
  CSmartPDPage(PDDoc* doc, int32_t pageNum);
  ~CSmartPDPage();
  // Two holders of one acquisition would release it twice.
  CSmartPDPage(const CSmartPDPage&) = delete;
  CSmartPDPage& operator=(const CSmartPDPage&) = delete;

  // Acquires a page; a page held before is not released (Reset first).
  void AssignPage(PDDoc* doc, int32_t pageNum);
  // Releases a held page; the holder is empty afterwards even when the host raises.
  void Reset();

  PDPage* page() const { return m_page; }
  operator PDPage*() const { return m_page; }
  // The restore procedure of the holder's frame.
  static void _ra_handleRaise(void* frame);

 private:
  void registerIfLocal();
  // Releases the page, once, swallowing a host raise.
  void releaseQuietly();

  uint16_t m_framePopped = 0;  // 1 once the holder's frame is off the host's stack (or never on it)
  PDPage* m_page = nullptr;
};

// ---- page calls under the _SAFE contract ----
// The page number of a page dictionary; -1 on a raise.
int32_t PDPageNumFromKelObj_SAFE(const KelObj& pageDict);
// The number of pages; 0 on a raise.
int32_t PDDocGetNumPages_SAFE(PDDoc* doc);
// The page's rotation; 0 on a raise.
int16_t PDPageGetRotate_SAFE(PDPage* page);
