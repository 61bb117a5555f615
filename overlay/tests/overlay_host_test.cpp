// A small host that loads LVOverlayIcon with dlopen, as the file manager
// loads its overlay handlers, and asks it what the file manager asks.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/com.h"
#include "platform/com/shell_icon_overlay.h"
#include "platform/drives/dos_devices.h"
#include "platform/registry/registry_control.h"
#include "platform/text/utf16.h"
#include "platform/win32/errors.h"
#include "testsupport/shell.h"
#include "testsupport/temp_folder.h"
#include "testsupport/temp_machine.h"

namespace {

constexpr CLSID kOverlayClass = lockvane::com::Guid("88778E82-296B-4c3f-87EF-99A0D1D77F41");

// The library as a host holds it: loaded, its four calls looked up by name.
// The file manager unloads it when it may; an installer's registration tool
// keeps it until the tool exits (`keepLoaded`).
class OverlayLibrary {
 public:
  explicit OverlayLibrary(bool keepLoaded = false) {
    m_handle = dlopen(LV_OVERLAY_LIBRARY, RTLD_NOW | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));
    if (m_handle == nullptr) return;
    getClassObject = reinterpret_cast<DllGetClassObjectFunction>(dlsym(m_handle, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<DllCanUnloadNowFunction>(dlsym(m_handle, "DllCanUnloadNow"));
    registerServer = reinterpret_cast<DllRegisterServerFunction>(dlsym(m_handle, "DllRegisterServer"));
    unregisterServer = reinterpret_cast<DllUnregisterServerFunction>(dlsym(m_handle, "DllUnregisterServer"));
  }
  ~OverlayLibrary() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  OverlayLibrary(const OverlayLibrary&) = delete;
  OverlayLibrary& operator=(const OverlayLibrary&) = delete;

  bool loaded() const {
    return m_handle != nullptr && getClassObject && canUnloadNow && registerServer && unregisterServer;
  }

  // The overlay identifier, made through the class factory; nullptr on failure.
  IShellIconOverlayIdentifier* createIdentifier() {
    IClassFactory* factory = nullptr;
    if (getClassObject(kOverlayClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
    IShellIconOverlayIdentifier* identifier = nullptr;
    factory->CreateInstance(nullptr, IID_IShellIconOverlayIdentifier, reinterpret_cast<void**>(&identifier));
    factory->Release();
    return identifier;
  }

  DllGetClassObjectFunction getClassObject = nullptr;
  DllCanUnloadNowFunction canUnloadNow = nullptr;
  DllRegisterServerFunction registerServer = nullptr;
  DllUnregisterServerFunction unregisterServer = nullptr;

 private:
  void* m_handle = nullptr;
};

class OverlayHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_library.loaded()) << dlerror(); }

  static void addDrive(char letter, const char* target, const char* fileSystem, UINT type = DRIVE_FIXED) {
    lockvane::drives::DriveRecord drive;
    drive.letter = letter;
    drive.target = target;
    drive.type = type;
    drive.fileSystem = fileSystem;
    ASSERT_TRUE(lockvane::drives::AddDrive(drive)) << letter;
  }

  lockvane::testing::TempMachine m_machine;
  OverlayLibrary m_library;
};

// Every kind of drive the file manager shows, and paths on them.
TEST_F(OverlayHost, MarksTheRootsOfBoxDrivesAndTheMappingDriveOnly) {
  addDrive('C', "\\Device\\HarddiskVolume2", "NTFS");
  addDrive('M', "\\Device\\QMVirtualDisk\\QMVirtualDisk0", "NTFS");       // a mounted local box
  addDrive('N', "\\Device\\QMVirtualDisk\\QMVirtualDiskCd1", "CDFS", DRIVE_CDROM);
  addDrive('L', "\\DEVICE\\qmvirtualdisk", "FAT32");                      // the directory itself, other case
  addDrive('O', "\\Device\\QMVirtualDis", "NTFS");                        // one character short
  addDrive('Q', "\\Device\\Volume{dokan}\\Q", "QMFS");                     // the cloud mapping drive
  addDrive('P', "\\Device\\Volume{dokan}\\P", "qmfs");
  addDrive('F', "\\Device\\Volume{dokan}\\F", "SSHFS");                    // another user-mode file system
  addDrive('R', "\\Device\\HarddiskVolume9", "");                          // a volume that cannot be queried

  struct Case {
    const char16_t* path;
    HRESULT answer;
  } cases[] = {
      {u"M:\\", S_OK},           {u"m:\\", S_OK},          {u"N:\\", S_OK},   {u"L:\\", S_OK},
      {u"Q:\\", S_OK},           {u"q:\\", S_OK},          {u"P:\\", S_OK},   {u"M:\\Documents", S_FALSE},
      {u"M:\\a", S_FALSE},       {u"M:", S_FALSE},         {u"Q:", S_FALSE},  {u"Q:\\Dropbox", S_FALSE},
      {u"O:\\", S_FALSE},        {u"F:\\", S_FALSE},       {u"C:\\", S_FALSE}, {u"R:\\", S_FALSE},
      {u"Z:\\", S_FALSE},        {u"", S_FALSE},           {u"1:\\", S_FALSE},
  };
  IShellIconOverlayIdentifier* identifier = m_library.createIdentifier();
  ASSERT_NE(identifier, nullptr);
  for (const auto& c : cases) {
    EXPECT_EQ(identifier->IsMemberOf(c.path, 0), c.answer) << lockvane::text::Utf16ToUtf8(c.path);
  }
  // Answers follow the drive table as it changes.
  ASSERT_TRUE(lockvane::drives::RemoveDrive('M'));
  EXPECT_EQ(identifier->IsMemberOf(u"M:\\", 0), S_FALSE);
  addDrive('M', "\\Device\\QMVirtualDisk\\QMVirtualDisk3", "NTFS");
  EXPECT_EQ(identifier->IsMemberOf(u"M:\\", 0), S_OK);
  identifier->Release();
}

// The icon file is this library, cut to the buffer and always terminated.
TEST_F(OverlayHost, OverlayInfoNamesTheLibraryAndPriorityIsFirst) {
  IShellIconOverlayIdentifier* identifier = m_library.createIdentifier();
  ASSERT_NE(identifier, nullptr);
  const std::u16string library = lockvane::text::Utf8ToUtf16(std::filesystem::absolute(LV_OVERLAY_LIBRARY).string());

  std::vector<WCHAR> buffer(4096, u'#');
  int index = -1;
  DWORD flags = 0;
  ASSERT_EQ(identifier->GetOverlayInfo(buffer.data(), 4096, &index, &flags), S_OK);
  EXPECT_EQ(std::u16string(buffer.data()), library);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(flags, ISIOI_ICONFILE | ISIOI_ICONINDEX);

  for (int size : {1, 2, 8}) {
    std::fill(buffer.begin(), buffer.end(), u'#');
    index = -1;
    flags = 0;
    ASSERT_EQ(identifier->GetOverlayInfo(buffer.data(), size, &index, &flags), S_OK) << size;
    EXPECT_EQ(buffer[size - 1], 0) << size;
    EXPECT_EQ(std::u16string(buffer.data()), library.substr(0, size - 1)) << size;
    EXPECT_EQ(buffer[size], u'#') << size;
    EXPECT_EQ(index, 0);
    EXPECT_EQ(flags, ISIOI_ICONFILE | ISIOI_ICONINDEX);
  }
  EXPECT_EQ(identifier->GetOverlayInfo(buffer.data(), 0, &index, &flags), E_INVALIDARG);
  EXPECT_EQ(identifier->GetOverlayInfo(nullptr, 64, &index, &flags), E_INVALIDARG);

  int priority = -1;
  EXPECT_EQ(identifier->GetPriority(&priority), S_OK);
  EXPECT_EQ(priority, 0);
  identifier->Release();
}

// The host may unload the library only once nothing of it is held; a
// reloaded library serves again.
TEST_F(OverlayHost, UnloadsOnlyWhenNothingIsHeld) {
  EXPECT_EQ(m_library.canUnloadNow(), S_OK);
  IClassFactory* factory = nullptr;
  void* none = &factory;
  EXPECT_EQ(m_library.getClassObject(IID_IUnknown, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  ASSERT_EQ(m_library.getClassObject(kOverlayClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(m_library.canUnloadNow(), S_FALSE);

  IUnknown* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  factory->Release();
  EXPECT_EQ(m_library.canUnloadNow(), S_FALSE);

  // It answers the overlay interface only, not its type library's empty one.
  void* answer = nullptr;
  EXPECT_EQ(object->QueryInterface(lockvane::com::Guid("E524266B-69BA-4632-A498-805D3FBAE082"), &answer),
            E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  ASSERT_EQ(object->QueryInterface(IID_IShellIconOverlayIdentifier, &answer), S_OK);
  static_cast<IUnknown*>(answer)->Release();
  object->Release();
  EXPECT_EQ(m_library.canUnloadNow(), S_OK);

  ASSERT_EQ(m_library.getClassObject(kOverlayClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(m_library.canUnloadNow(), S_FALSE);
  ASSERT_EQ(m_library.getClassObject(kOverlayClass, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(m_library.canUnloadNow(), S_OK);

  OverlayLibrary reloaded;
  ASSERT_TRUE(reloaded.loaded());
  addDrive('M', "\\Device\\QMVirtualDisk\\QMVirtualDisk0", "NTFS");
  IShellIconOverlayIdentifier* identifier = reloaded.createIdentifier();
  ASSERT_NE(identifier, nullptr);
  EXPECT_EQ(identifier->IsMemberOf(u"M:\\", 0), S_OK);
  identifier->Release();
}

// The whole machine hive, with this build's library path shown as %MODULE%.
std::string machineHive() {
  std::string text = lockvane::registry::ExportTree(HKEY_LOCAL_MACHINE, u"", "HKLM");
  const std::string module = std::filesystem::absolute(LV_OVERLAY_LIBRARY).string();
  const std::string folder = std::filesystem::absolute(LV_OVERLAY_LIBRARY).parent_path().string();
  for (const std::string* from : {&module, &folder}) {
    const std::string to = from == &module ? "%MODULE%" : "%MODULEDIR%";
    for (size_t at = text.find(*from); at != std::string::npos; at = text.find(*from, at + to.size()))
      text.replace(at, from->size(), to);
  }
  return text;
}

void putKey(const char16_t* path, const char16_t* text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::u16string value = text;
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Registration writes exactly the golden listing's keys; registering again
// rewrites the class and overlay keys whole; unregistration takes back what
// was written and nothing of the other programs beside it.
TEST_F(OverlayHost, RegistrationWritesTheGoldenKeysAndTakesThemBack) {
  if (geteuid() != 0) GTEST_SKIP() << "the machine hive is writable only by root";
  // The registry stand-in keeps its open store for the life of the process,
  // so registration runs as the installer's tool runs it: loaded to the end.
  OverlayLibrary installer(true);
  ASSERT_TRUE(installer.loaded());
  putKey(u"SOFTWARE\\Classes\\AppID\\{00000000-1111-2222-3333-444444444444}", u"Other");
  putKey(u"SOFTWARE\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}", u"Other Class");
  putKey(u"SOFTWARE\\Classes\\TypeLib\\{00000000-1111-2222-3333-444444444444}", u"");
  putKey(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers\\1Other",
         u"{00000000-1111-2222-3333-444444444444}");
  const std::string before = machineHive();

  ASSERT_EQ(installer.registerServer(), S_OK);
  const std::string registered = machineHive();
  std::ifstream golden(LOCKVANE_TEST_DATA "/registration.txt");
  ASSERT_TRUE(golden.good());
  std::stringstream expected;
  expected << golden.rdbuf();
  EXPECT_EQ(registered, expected.str());

  putKey(u"SOFTWARE\\Classes\\CLSID\\{88778E82-296B-4c3f-87EF-99A0D1D77F41}\\Stale", u"old");
  putKey(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers\\0LVShellIcon\\Stale",
         u"old");
  ASSERT_EQ(installer.registerServer(), S_OK);
  EXPECT_EQ(machineHive(), registered);

  ASSERT_EQ(installer.unregisterServer(), S_OK);
  EXPECT_EQ(machineHive(), before);
  ASSERT_EQ(installer.unregisterServer(), S_OK);
  EXPECT_EQ(machineHive(), before);
}

std::uint32_t le(const std::string& bytes, size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

// Icon index 0 of the library: the overlay image as 32-bit icons of the
// nine sizes in order, each with see-through and drawn pixels. Outside
// readers (`file`, the GTK image loaders) read the group as an icon file.
TEST(OverlayLibraryIcon, FirstIconGroupHoldsTheOverlayImage) {
  lockvane::testing::TempFolder folder;
  const std::string ico = folder.folder() + "/overlay.ico";
  ASSERT_EQ(lockvane::testing::RunShell("objcopy -O binary --only-section=.lv_icon_group " +
                                        std::string(LV_OVERLAY_LIBRARY) + " " + ico),
            0);
  std::ifstream in(ico, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(le(bytes, 0, 2), 0u);
  EXPECT_EQ(le(bytes, 2, 2), 1u);  // an icon, not a cursor
  const int sizes[] = {16, 24, 32, 48, 64, 96, 128, 192, 256};
  ASSERT_EQ(le(bytes, 4, 2), 9u);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(sizes[i]);
    const size_t entry = 6 + 16 * static_cast<size_t>(i);
    const std::uint32_t size = static_cast<std::uint32_t>(sizes[i]);
    EXPECT_EQ(le(bytes, entry, 1), size % 256);
    EXPECT_EQ(le(bytes, entry + 6, 2), 32u);
    const std::uint32_t length = le(bytes, entry + 8, 4), offset = le(bytes, entry + 12, 4);
    ASSERT_LE(static_cast<size_t>(offset) + length, bytes.size());
    EXPECT_EQ(le(bytes, offset + 4, 4), size);
    EXPECT_EQ(le(bytes, offset + 8, 4), 2 * size);
    EXPECT_EQ(le(bytes, offset + 14, 2), 32u);
    const std::uint32_t maskStride = (size + 31) / 32 * 4;
    EXPECT_EQ(length, 40 + size * size * 4 + maskStride * size);
    size_t clear = 0, solid = 0;
    for (std::uint32_t p = 0; p < size * size; ++p) {
      const auto alpha = static_cast<unsigned char>(bytes[offset + 40 + p * 4 + 3]);
      clear += alpha == 0;
      solid += alpha == 255;
    }
    EXPECT_GT(clear, size * size / 4);
    EXPECT_GT(solid, size * size / 8);
  }
  EXPECT_NE(lockvane::testing::ShellOutput("file -b " + ico).find("MS Windows icon resource - 9 icons, 16x16, 32 bits/pixel"), std::string::npos);
  EXPECT_NE(lockvane::testing::ShellOutput("gdk-pixbuf-csource --raw " + ico).find("/* width (256) */"), std::string::npos);
}

TEST(OverlayLibraryExports, ExactlyTheFourServerCalls) {
  EXPECT_EQ(lockvane::testing::ShellOutput(std::string("nm -D --defined-only ") + LV_OVERLAY_LIBRARY +
                                           " | awk '{print $2, $3}' | sort"),
            "T DllCanUnloadNow\nT DllGetClassObject\nT DllRegisterServer\nT DllUnregisterServer\n");
}

}  // namespace
