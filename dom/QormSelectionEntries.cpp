// The selection entry points of "QormPriv" (13 to 17). Until the selection
// builders exist each raises host error 1, as a stub entry point does.
#include "dom/QormHFT.h"

QORMNode* _QormAcquireTableSelectionAtRect(PDDoc*, int32_t, BTFixedRect*, QormConfigRec*, QormPrivConfigRec*) {
  hostRaise(kHostErrStub);
}

QORMNode* _QormAcquireTableSelectionAtPoint(PDDoc*, int32_t, BTFixedPoint*, QormConfigRec*, QormPrivConfigRec*) {
  hostRaise(kHostErrStub);
}

void _QormReleaseSelection(QORMNode*) { hostRaise(kHostErrStub); }

QORMNode* _QormAcquireElementSelection(PDDoc*, OPAQUE_64_BITS, QormConfigRec*, QormPrivConfigRec*) {
  hostRaise(kHostErrStub);
}

QORMNode* _QormAcquireTextSelection(PDDoc*, PDTextSelect*, QormConfigRec*, QormPrivConfigRec*) {
  hostRaise(kHostErrStub);
}
