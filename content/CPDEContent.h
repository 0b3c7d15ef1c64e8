// The owner of the host's editable content of one content tree: builds it
// from the page's objects, tags it for the rest of the model, cuts it to a
// rectangle, and splits texts and runs.
#pragma once

#include "dom/QormNode.h"
#include "hft/PDFEditRead.h"

class CPDEContent : public QORMBase {
 public:
  CPDEContent();
  CPDEContent(PDEContent* content, const OPAQUE_64_BITS& source);
  ~CPDEContent() override;
  void setDirty() override {}

  PDEContent* acquirePDEContent(const OPAQUE_64_BITS& source, const OPAQUE_64_BITS& second, PDEForm* form);
  PDEContent* acquirePDEContent(const OPAQUE_64_BITS& source, const OPAQUE_64_BITS& second, PDEForm* form,
                                BTFixedRect& rect);
  void filterContentUnderRect(BTFixedRect& rect);
  // Gives back the content; never throws (a host error is dropped).
  void freePDEContent();
  PDEContent* content() const { return m_content; }

  static bool grabTransformMatrix(PDEElement* element, BTFixedMatrix& matrix);
  static PDEText* splitTextAtRun(PDEText* text, unsigned long run);
  static PDETextItem* splitTextRunAtChar(PDEText* text, unsigned long run, unsigned long charIndex);

  // Whether a character rectangle lies under a cut rectangle: at least 30 %
  // of its area, compared in 64 bits.
  static bool charUnderRect(const BTFixedRect& charRect, const BTFixedRect& rect);

  PDEContent* m_content = nullptr;
  KelObj m_sourceObj;
  KelObj m_secondObj;
};

// Drops one host reference; never throws, the host error is dropped.
void QormPDEReleaseQuietly(PDEObject* object);
