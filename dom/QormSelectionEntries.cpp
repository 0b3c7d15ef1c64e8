// The selection entry points of "QormPriv" (13 to 17): each checks its
// arguments, works on copies of the configuration records and maps failures
// as every entry point does.
#include "dom/QormEntries.h"
#include "dom/QormHFT.h"
#include "tasks/QormBVHFT.h"

namespace {
// Copies of the caller's records at their current sizes; a null record stays null.
struct RecordCopies {
  // The copies live inside this object, and c and p point into it, so a copied or moved
  // RecordCopies would still point at the first one. Each entry builds it in its own frame and
  // uses it there.
  QormConfigRec cfg;
  QormPrivConfigRec priv;
  // These stay null unless the caller passed a record, so the called function can tell an absent
  // record from a supplied one.
  QormConfigRec* c = nullptr;
  QormPrivConfigRec* p = nullptr;
  RecordCopies(QormConfigRec* config, QormPrivConfigRec* privConfig) {
    if (config) {
      QormCopyRecordIn(&cfg, sizeof cfg, config);
      c = &cfg;
    }
    if (privConfig) {
      QormCopyRecordIn(&priv, sizeof priv, privConfig);
      p = &priv;
    }
  }
};
// With no destructor to run, no cleanup is lost however control leaves an entry that holds the
// copies.
static_assert(std::is_trivially_destructible_v<RecordCopies>);
}  // namespace

QORMNode* _QormAcquireTableSelectionAtRect(PDDoc* doc, int32_t page, BTFixedRect* rect, QormConfigRec* cfg,
                                           QormPrivConfigRec* priv) {
  QormCheckArg(doc);
  QormCheckArg(rect);
  RecordCopies r(cfg, priv);
  // The lambda captures by reference, so r.c and r.p are valid only until this entry returns. The
  // rectangle is not copied: the caller's own pointer is passed on.
  return QormEntryFrame<QORMNode*>(nullptr,
                                   [&] { return AcquireTableSelectionAtRect_THROW(doc, page, rect, r.c, r.p); });
}

QORMNode* _QormAcquireTableSelectionAtPoint(PDDoc* doc, int32_t page, BTFixedPoint* point, QormConfigRec* cfg,
                                            QormPrivConfigRec* priv) {
  QormCheckArg(doc);
  QormCheckArg(point);
  RecordCopies r(cfg, priv);
  return QormEntryFrame<QORMNode*>(nullptr,
                                   [&] { return AcquireTableSelectionAtPoint_THROW(doc, page, point, r.c, r.p); });
}

// root is not checked here, so a null reaches ReleaseSelection_THROW as it is.
void _QormReleaseSelection(QORMNode* root) {
  QormEntryFrameVoid([&] { ReleaseSelection_THROW(root); });
}

QORMNode* _QormAcquireElementSelection(PDDoc* doc, OPAQUE_64_BITS element, QormConfigRec* cfg,
                                       QormPrivConfigRec* priv) {
  QormCheckArg(doc);
  RecordCopies r(cfg, priv);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return AcquireElementSelection_THROW(doc, element, r.c, r.p); });
}

QORMNode* _QormAcquireTextSelection(PDDoc* doc, PDTextSelect* selection, QormConfigRec* cfg,
                                    QormPrivConfigRec* priv) {
  QormCheckArg(doc);
  QormCheckArg(selection);
  RecordCopies r(cfg, priv);
  return QormEntryFrame<QORMNode*>(nullptr, [&] { return AcquireTextSelection_THROW(doc, selection, r.c, r.p); });
}
