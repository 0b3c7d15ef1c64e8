// The host's function tables as globals, and the declaration scheme of their
// slots. Every table is held in one global together with a version global.
#pragma once

#include "QormTypes.h"

#define QORM_FOR_EACH_HOST_TABLE(X) \
  X(Core)                           \
  X(CoreTool)                       \
  X(VellSupport)                    \
  X(BTExtra)                        \
  X(Kel)                            \
  X(PDModel)                        \
  X(PDFEditRead)                    \
  X(PDFEditWrite)                   \
  X(PDFEditPrivate)                 \
  X(PDSRead)                        \
  X(PDSWrite)                       \
  X(PDSysFont)                      \
  X(PagePDEContent)                 \
  X(VellView)                       \
  X(VellViewUserInterface)          \
  X(VellViewSorvel)                 \
  X(VellScriptInterface)            \
  X(Unix)                           \
  X(PDMetadata)                     \
  X(StructLib)                      \
  X(Forms)                          \
  X(JXHFT)

#define QORM_DECLARE_TABLE_GLOBAL(T) \
  extern HostTable g##T##HFT;        \
  extern uint32_t g##T##Version;
QORM_FOR_EACH_HOST_TABLE(QORM_DECLARE_TABLE_GLOBAL)
#undef QORM_DECLARE_TABLE_GLOBAL

// The script plug-in's table is named "JXHFT"; keep the historical global name too.
#define gJXHFT gJXHFTHFT

// A slot list is an X-macro of entries
//   X(Table, selector, Name, ReturnType, (parameters), (arguments))
// Declaring it gives the selector, the prototype and a bare inline caller (a
// raise inside the slot travels on to the innermost frame).
#define QORM_SLOT_DECL(T, SEL, NAME, RET, PARAMS, ARGS)                  \
  constexpr int NAME##_SEL = SEL;                                        \
  typedef RET(*NAME##_t) PARAMS;                                         \
  struct NAME##_Slot {                                                   \
    static constexpr const char* table = #T;                             \
    static constexpr int sel = SEL;                                      \
    typedef NAME##_t type;                                               \
  };                                                                     \
  inline RET NAME PARAMS { return reinterpret_cast<NAME##_t>(g##T##HFT[SEL]) ARGS; }

#define QORM_DECLARE_SLOTS(LIST) LIST(QORM_SLOT_DECL)
