// The marked-content index of one content stream (a page's own content or a
// form XObject's): the forms met by the walk, the containers by MCID, and the
// "AutoSpan" containers that took over an MCID's content.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <utility>

#include "dom/QormCommon.h"
#include "hft/PDFEditRead.h"

class QORMCntElement;
class QORMCntContainer;
class QORMCntXObjectForm;
class QORMPage;

typedef dom_list<QORMCntElement*> QormCntList;

class QORMCntState {
 public:
  // Forms in the order the walk met them: the key carries a sequence number,
  // so a form drawn twice answers by drawing order, not by heap address.
  typedef std::pair<uint64_t, PDEForm*> FormKey;
  typedef std::map<FormKey, QORMCntXObjectForm*, std::less<FormKey>,
                   CmiAllocator<std::pair<const FormKey, QORMCntXObjectForm*>>>
      FormMap;
  typedef std::map<uint32_t, QORMCntContainer*, std::less<uint32_t>,
                   CmiAllocator<std::pair<const uint32_t, QORMCntContainer*>>>
      ContainerMap;
  typedef std::map<uint32_t, QormCntList, std::less<uint32_t>, CmiAllocator<std::pair<const uint32_t, QormCntList>>>
      ReplacedMap;

  QORMCntState() {}
  virtual ~QORMCntState() {}
  virtual void addMapping(unsigned long mcid, QORMCntContainer& container);
  virtual void addMapping(PDEForm* form, QORMCntXObjectForm& node);
  virtual QORMCntXObjectForm* findXObjectForm(const OPAQUE_64_BITS& stream);
  virtual QORMCntElement* removeMapping(int32_t type, PDEElement* element);
  virtual QORMCntElement* populate() = 0;
  virtual OPAQUE_64_BITS getStmObj() = 0;
  virtual operator QORMPage*() = 0;

  QORMCntContainer* findCntElementForMCID(unsigned long mcid, OPAQUE_64_BITS stream);
  QORMCntContainer* findCntAndReplacedContentForMCID(unsigned long mcid, OPAQUE_64_BITS stream, QormCntList& out);
  void generateSpans(OPAQUE_64_BITS stream);
  long loadSpansForContainer(QORMCntContainer& container, long mcid);
  bool addSpansForContainer(QORMCntContainer& container);

  // Forgets every node of the index (the content tree went away).
  void clearIndex();

  FormMap m_forms;
  ContainerMap m_containers;
  ReplacedMap m_replaced;
  uint8_t m_spansGenerated = 0;
  uint64_t m_formSeq = 0;

 private:
  // The index that holds the stream's MCIDs: this one, or a form's below it.
  QORMCntState* stateForStream(OPAQUE_64_BITS stream);
  // Loads the still unloaded marked containers, breadth first, until the
  // MCID is indexed or none is left.
  QORMCntContainer* loadNestedForMCID(uint32_t mcid);
};
