// A host file-system path as a value: a file system and a path handle the
// object owns. Host errors are thrown as btraise_error, except where a member
// says it answers false instead. An object without a path answers every query
// with its empty answer (null text, empty string, false).
#pragma once

#include <cstdint>
#include <string>

#include "hft/VellSupport.h"
#include "hft/VellView.h"

// A non-owning holder of one open host file.
class CBTFile {
 public:
  explicit CBTFile(HostFile* file = nullptr) : m_file(file) {}
  HostFile* file() const { return m_file; }

 private:
  HostFile* m_file;
};

class CBTPathName {
 public:
  enum pathType {
    kDisplayPath = 0,
    kSupportTextPath = 1,
    kRawPath = 2,
    kURLPath = 3,
    kSupportDisplayPath = 4,
    kBaseNamePath = 5,
    kExtensionPath = 6
  };

  // Known extensions handed to the host whenever a name is split.
  static uint32_t fNumExt;
  static const char* const* fExtList;

  explicit CBTPathName(HostPath* path = nullptr, HostFileSys* fs = nullptr);
  CBTPathName(const char* path, bool diPath);
  explicit CBTPathName(const CBTFile& file);
  CBTPathName(const CBTPathName& other);
  CBTPathName& operator=(const CBTPathName& other);
  ~CBTPathName();

  // Equal without paths, or with byte-equal device-independent strings.
  bool operator==(const CBTPathName& other) const;
  bool operator!=(const CBTPathName& other) const { return !(*this == other); }

  void set(const char* s, bool diPath);
  void set(BTText* text, bool diPath);
  void set(HostPath* path, HostFileSys* fs);
  void set(BTAtom typeAtom, const void* data1, const void* data2);
  void set(const CBTFile& file);
  // As set(path, fs), adopting the handle itself.
  void put(HostPath* path, HostFileSys* fs);
  HostPath* detachPath();
  HostPath* copyOfPath() const;

  int32_t initSpecialFolder(HXSpecialCategory cat, HXSpecialFolder folder, bool create);
  int32_t initSpecialFile(HXSpecialCategory cat, HXSpecialFolder folder, const char* name);
  int32_t initSpecialFile(HXSpecialCategory cat, HXSpecialFolder folder, BTText* name);
  // Non-zero when the host has no user-interface table.
  int16_t initUserDataFile(HXSpecialFolder folder, BTText* name);
  // A new temporary path; false when the host made none or raised.
  bool makeTemp();

  // A new text of the kind asked, owned by the caller; null without a path,
  // for an unknown kind, or when the host gives nothing.
  BTText* getNewBTText(int kind) const;
  void displayString(BTText* text) const;
  std::string diPath() const;
  std::string mdPath() const { return diPath(); }
  std::string urlPath() const;
  std::string getFilename() const;
  CBTPathName getParent() const;

  bool getBaseNameAndExtension(BTText* base, char** ext) const;
  bool getBaseNameAndExtension(char** base, char** ext) const;
  bool getBaseNameAndExtension(std::string& base, std::string& ext) const;
  std::string getBaseName() const;
  std::string getExtension() const;

  bool getProps(BTFileSysItemProps* props) const;
  bool isExistingFile() const;
  bool isExistingFolder() const;
  // False for a file system named "EWHFileSys" or "OLE", and on a host error.
  bool isLocalPath() const;
  bool haveFullAccess() const { return true; }
  // False when the host answers non-zero or raises.
  bool createFolder(bool makeParents);
  void rmFile();
  void setMacTypeAndCreator(uint32_t type, uint32_t creator);
  void getMacTypeAndCreator(uint32_t* type, uint32_t* creator) const;

  void appendFolder(const char* name);
  void appendFolder(BTText* name);
  // "name.ext" (an empty or null extension adds no dot).
  void appendFile(const char* name, const char* ext);
  // The extension's text is appended to the name without a dot.
  void appendFile(BTText* name, const char* ext);
  void replaceParts(const char* base, const char* ext);
  void replaceParts(BTText* base, const char* ext);

  // kind 0 accepts PDF, 1 FDF, 2 either, by the extension; with checkContent
  // a match is decided by the header in the first 1024 bytes instead.
  bool isPDF(bool checkContent, long kind) const;

  HostPath* path() const { return m_path; }
  HostFileSys* fileSys() const { return m_fs; }

 private:
  // The file system, fetched from the host on first need.
  HostFileSys* fs() const;
  void release();
  void replacePath(HostPath* path);
  template <class Call>
  int32_t takeFromHost(Call&& call);

  mutable HostFileSys* m_fs = nullptr;
  HostPath* m_path = nullptr;
};
