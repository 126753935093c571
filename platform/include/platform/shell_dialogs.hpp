#pragma once
// The shell's common item dialog: file and folder pickers (IFileOpenDialog),
// their event sinks and the shell items they answer with. The dialog itself
// is the desktop's dialog program (zenity), started with an argument vector.

#include <cstddef>

#include "platform/com.hpp"

// Class and context of CoCreateInstance.
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL 0x17
inline constexpr CLSID CLSID_FileOpenDialog{
    0xDC1C5A9C, 0xE88A, 0x4DDE, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
// Makes an instance of a class this layer knows (the file-open dialog);
// REGDB_E_CLASSNOTREG for any other, CLASS_E_NOAGGREGATION with an outer object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
#define REGDB_E_CLASSNOTREG platform_hr(0x80040154u)
#define CLASS_E_NOAGGREGATION platform_hr(0x80040110u)
#define ERROR_CANCELLED 1223L

using FILEOPENDIALOGOPTIONS = DWORD;
enum : DWORD {
  FOS_OVERWRITEPROMPT = 0x2,
  FOS_STRICTFILETYPES = 0x4,
  FOS_NOCHANGEDIR = 0x8,
  FOS_PICKFOLDERS = 0x20,
  FOS_FORCEFILESYSTEM = 0x40,
  FOS_ALLNONSTORAGEITEMS = 0x80,
  FOS_NOVALIDATE = 0x100,
  FOS_ALLOWMULTISELECT = 0x200,
  FOS_PATHMUSTEXIST = 0x800,
  FOS_FILEMUSTEXIST = 0x1000,
};

enum SIGDN : DWORD {
  SIGDN_NORMALDISPLAY = 0x00000000,
  SIGDN_FILESYSPATH = 0x80058000,
};

struct COMDLG_FILTERSPEC {
  LPCWSTR pszName;
  LPCWSTR pszSpec;
};

enum FDE_SHAREVIOLATION_RESPONSE { FDESVR_DEFAULT = 0, FDESVR_ACCEPT = 1, FDESVR_REFUSE = 2 };
enum FDE_OVERWRITE_RESPONSE { FDEOR_DEFAULT = 0, FDEOR_ACCEPT = 1, FDEOR_REFUSE = 2 };

// A file-system item: a path.
struct IShellItem : IUnknown {
  static constexpr GUID interface_id{0x43826D1E, 0xE718, 0x42EE, {0xBC, 0x55, 0xA1, 0xE2, 0x61, 0xC3, 0x7B, 0xFE}};
  using parent_interface = IUnknown;
  // The name as UTF-16, allocated with CoTaskMemAlloc; the caller frees it
  // with CoTaskMemFree. SIGDN_FILESYSPATH gives the full path.
  virtual HRESULT GetDisplayName(SIGDN form, LPWSTR* name) = 0;
};
// An item for an absolute path (UTF-16); the path need not exist.
HRESULT SHCreateItemFromParsingName(PCWSTR path, void* bind_context, REFIID riid, void** item);

struct IFileDialog;

struct IFileDialogCustomize : IUnknown {
  static constexpr GUID interface_id{0xE6FDD21A, 0x163F, 0x4975, {0x9C, 0x8C, 0xA6, 0x9F, 0x1B, 0xA3, 0x70, 0x34}};
  using parent_interface = IUnknown;
};

struct IFileDialogEvents : IUnknown {
  static constexpr GUID interface_id{0x973510DB, 0x7D7F, 0x452B, {0x89, 0x75, 0x74, 0xA8, 0x58, 0x28, 0xD3, 0x54}};
  using parent_interface = IUnknown;
  virtual HRESULT OnFileOk(IFileDialog* dialog) = 0;
  virtual HRESULT OnFolderChanging(IFileDialog* dialog, IShellItem* folder) = 0;
  virtual HRESULT OnFolderChange(IFileDialog* dialog) = 0;
  virtual HRESULT OnSelectionChange(IFileDialog* dialog) = 0;
  virtual HRESULT OnShareViolation(IFileDialog* dialog, IShellItem* item, FDE_SHAREVIOLATION_RESPONSE* response) = 0;
  virtual HRESULT OnTypeChange(IFileDialog* dialog) = 0;
  virtual HRESULT OnOverwrite(IFileDialog* dialog, IShellItem* item, FDE_OVERWRITE_RESPONSE* response) = 0;
};

struct IFileDialogControlEvents : IUnknown {
  static constexpr GUID interface_id{0x36116642, 0xD713, 0x4B97, {0x9B, 0x83, 0x74, 0x84, 0xA9, 0xD0, 0x04, 0x33}};
  using parent_interface = IUnknown;
  virtual HRESULT OnItemSelected(IFileDialogCustomize* customize, DWORD control, DWORD item) = 0;
  virtual HRESULT OnButtonClicked(IFileDialogCustomize* customize, DWORD control) = 0;
  virtual HRESULT OnCheckButtonToggled(IFileDialogCustomize* customize, DWORD control, BOOL checked) = 0;
  virtual HRESULT OnControlActivating(IFileDialogCustomize* customize, DWORD control) = 0;
};

struct IModalWindow : IUnknown {
  static constexpr GUID interface_id{0xB4DB1657, 0x70D7, 0x485E, {0x8E, 0x3E, 0x6F, 0xCB, 0x5A, 0x5C, 0x18, 0x02}};
  using parent_interface = IUnknown;
  // Runs the dialog and returns when the user closes it:
  // HRESULT_FROM_WIN32(ERROR_CANCELLED) when nothing was chosen, E_FAIL when
  // the dialog program could not be run.
  virtual HRESULT Show(HWND owner) = 0;
};

struct IFileDialog : IModalWindow {
  static constexpr GUID interface_id{0x42F85136, 0xDB7E, 0x439C, {0x85, 0xF1, 0xE4, 0x07, 0x5D, 0x13, 0x5F, 0xC8}};
  using parent_interface = IModalWindow;
  // Patterns are separated by ";" ("*.htm;*.html").
  virtual HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* filters) = 0;
  virtual HRESULT SetFileTypeIndex(UINT index) = 0;  // 1-based
  virtual HRESULT GetFileTypeIndex(UINT* index) = 0;
  // The dialog holds a reference to the sink until Unadvise or its end.
  virtual HRESULT Advise(IFileDialogEvents* events, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT SetOptions(FILEOPENDIALOGOPTIONS options) = 0;
  virtual HRESULT GetOptions(FILEOPENDIALOGOPTIONS* options) = 0;
  virtual HRESULT SetFolder(IShellItem* folder) = 0;
  virtual HRESULT SetTitle(LPCWSTR title) = 0;
  virtual HRESULT SetDefaultExtension(LPCWSTR extension) = 0;
  // The chosen item after a successful Show; E_UNEXPECTED before.
  virtual HRESULT GetResult(IShellItem** item) = 0;
  // Ends a Show that is running on another thread (or the next one), which
  // then returns `result`; the dialog program is closed.
  virtual HRESULT Close(HRESULT result) = 0;
};

struct IFileOpenDialog : IFileDialog {
  static constexpr GUID interface_id{0xD57C7288, 0xD4AD, 0x4768, {0xBE, 0x02, 0x9D, 0x96, 0x95, 0x32, 0xD9, 0x60}};
  using parent_interface = IFileDialog;
};

struct IFileSaveDialog : IFileDialog {
  static constexpr GUID interface_id{0x84BCCD23, 0x5FDE, 0x4CDB, {0xAE, 0xA4, 0xAF, 0x64, 0xB8, 0x3D, 0x78, 0xAB}};
  using parent_interface = IFileDialog;
};

// QueryInterface over a table of the interfaces an object implements, each
// at its offset from the object's start; the table ends with a zero entry.
struct QITAB {
  const IID* piid;
  DWORD dwOffset;
};
#define QITABENT(Class, Interface) \
  { &__uuidof(Interface), static_cast<DWORD>(OFFSETOFCLASS(Interface, Class)) }
#define OFFSETOFCLASS(base, derived) \
  (reinterpret_cast<std::ptrdiff_t>(static_cast<base*>(reinterpret_cast<derived*>(0x1000))) - 0x1000)
// Answers IUnknown with the table's first interface; AddRefs what it hands out.
HRESULT QISearch(void* object, const QITAB* table, REFIID riid, void** result);
