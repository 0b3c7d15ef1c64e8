// The library's base of an application dialog: a toolkit dialog in a host
// window of the viewer, tied to a viewer document, with an OK button that
// validates and saves before the toolkit's handling, a Help button and help
// key, remembered placement, modeless showing, cooperative event processing
// and deletion on a later idle call. It also owns the once-per-process
// acquisition of the dialog suites.
#pragma once

#include <cstdint>

#include "extras/BaseUXKDialog.h"
#include "extras/BaseUXKItem.h"

class CVellUXKDialogOKButtonItem;
class CVellUXKDialogHelpButtonItem;

// No preferred bounds.
extern const BTRect kDefaultDialogLoc;

// The process's user CPU time in 16 ms ticks.
uint32_t BTTicks();
// For tests: a tick source in place of the CPU clock (null: the clock).
extern uint32_t (*gBTTicksSource)();
void DummyAdjustCursorProc(HXWindow* window, long h, long v);

class CVellUXKDialog : public BaseUXKDialog {
 public:
  // A null document stands for the host's front document.
  explicit CVellUXKDialog(HXDoc* document);

  int Init() override;
  bool Track(IUXKTracker tracker) override;
  void Notify(IUXKNotifier notifier) override;
  void Destroy() override;
  // Also releases what a dialog deleted without Destroy still holds.
  ~CVellUXKDialog() override;

  virtual void Show(int show);
  virtual void Hide();
  virtual void DoInit() = 0;
  virtual bool ValidateAndSave();
  virtual bool Validate() { return false; }
  virtual void Save() {}
  virtual void DoDestroy() = 0;
  virtual void DoHelp();
  virtual void SetContextHelpID(const char* id);
  virtual BTRect GetPrefBounds() { return kDefaultDialogLoc; }
  virtual void SetPrefBounds(BTRect) {}
  // Lets the host process the window's events, at most once every 6 ticks.
  virtual void ProcessEvent();
  virtual void ProcessEventOrCancelKeystroke(bool& cancelled);
  virtual int DetermineHXWindowLayer();
  virtual int DetermineHXWindowFlags();
  virtual bool NotifyOK();

  void CleanUp();
  // Hides the dialog and deletes it on a later idle call (once).
  void RegisterForDestruction();
  HXDoc* DefaultParent();

  static void DoIdleDelete(void* dialog);
  static void AcquireUXKSuites();
  static void AcquireUXKSuitesHelper();
  static bool gUXKSuitesAcquired;

  HXWindow* window() const { return m_window; }
  HXDoc* document() const { return m_document; }
  const char* contextHelpID() const { return m_helpId; }
  CVellUXKDialogOKButtonItem* okItem() const { return m_okItem; }
  CVellUXKDialogHelpButtonItem* helpItem() const { return m_helpItem; }

 protected:
  friend class CVellUXKDialogOKButtonItem;
  friend class CVellUXKDialogHelpButtonItem;

  uint32_t m_lastEventTicks = 0;
  HXWindow* m_window = nullptr;
  int m_windowLayer = 0;
  CVellUXKDialogOKButtonItem* m_okItem = nullptr;
  CVellUXKDialogHelpButtonItem* m_helpItem = nullptr;
  char* m_helpId = nullptr;
  HXDoc* m_document = nullptr;
  bool m_deletePending = false;
};

class CVellUXKDialogOKButtonItem : public BaseUXKItem {
 public:
  CVellUXKDialogOKButtonItem(IUXKItem item, CVellUXKDialog* owner);
  // A user change reaches the default handling only once the owner saved.
  void Notify(IUXKNotifier notifier) override;
  ~CVellUXKDialogOKButtonItem() override;

 private:
  CVellUXKDialog* m_owner;
};

class CVellUXKDialogHelpButtonItem : public BaseUXKItem {
 public:
  CVellUXKDialogHelpButtonItem(IUXKItem item, CVellUXKDialog* owner);
  void Notify(IUXKNotifier notifier) override;
  ~CVellUXKDialogHelpButtonItem() override;

 private:
  CVellUXKDialog* m_owner;
};
