// The sync clients' own settings files, which the detection reads from the
// user's profile: Dropbox's host.db line, XML and JSON settings, INI files
// and 360 cloud's folder list. The first byte picks the reader; the rest is
// the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/cloud/cloud_client_settings.h"
#include "core/cloud/cloud_files.h"
#include "platform/text/utf16.h"
#include "testsupport/fuzz_scratch_file.h"

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = lockvane::test::FuzzScratchFile::Make("settings");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lockvane::cloud;
  if (size == 0 || size > 64 << 10) return 0;
  if (!lockvane::test::FuzzScratchFile::Write(g_file, data + 1, size - 1)) return 0;
  const std::u16string path = lockvane::text::Utf8ToUtf16(g_file);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::u16string wide;
  std::string raw;
  switch (data[0] % 5) {
    case 0: {
      std::string last;
      if (readLastLine(path, 511, &last)) decodeDropboxRecord(last, &wide);
      break;
    }
    case 1: {
      std::string xml;
      if (readWholeFile(path, &xml)) findXmlAttribute(xml, "RootSyncFolderLocation", &wide);
      break;
    }
    case 2: {
      std::string json;
      if (readWholeFile(path, &json) && findJsonStringMember(json, "bind_sync_directory", &raw))
        unescapeJson(lockvane::text::Utf8ToUtf16(raw));
      break;
    }
    case 3:
      readIniString(path, u"global", u"lastqid", 30, &wide);
      readIniString(path, u"user", u"syncpathwangpan", 2581, &wide);
      break;
    case 4: {
      const std::size_t split = text.find('\n');
      int count = 0;
      build360FolderList(lockvane::text::Utf8ToUtf16(text.substr(0, split)),
                         split == std::string_view::npos ? std::u16string()
                                                         : lockvane::text::Utf8ToUtf16(text.substr(split + 1)),
                         &count);
      break;
    }
  }
  return 0;
}
