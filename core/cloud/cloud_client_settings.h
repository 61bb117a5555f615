#pragma once
// The pieces of the cloud clients' own settings that name their sync
// folders, read from text already loaded.
#include <string>
#include <string_view>

namespace lockvane::cloud {

// The folder record of Dropbox's host.db (its last line): base64 with the
// standard alphabet, '=' read as 0, whole groups of four only, zero bytes
// dropped, UTF-8. A leading "\\?\" is removed. False for any character
// outside the alphabet or an empty result.
bool decodeDropboxRecord(std::string_view record, std::u16string* folder);

// The text of an XML attribute: what follows `name="` up to the next '"',
// as UTF-8. False when the attribute is missing or not closed.
bool findXmlAttribute(std::string_view xml, std::string_view name, std::u16string* value);

// The raw text of a JSON string member written `"key": "value"` (one space
// after the colon, as the client writes it), escapes still in it. The value
// ends at the first unescaped '"'. False when missing or not closed.
bool findJsonStringMember(std::string_view json, std::string_view key, std::string* raw);

// Undoes the escapes the client writes into paths: "\\" and "\uXXXX" (and
// "\"" and "\/"); other backslashes stay as they are.
std::u16string unescapeJson(std::u16string_view raw);

// 360 cloud's folder list: every piece of `pathList` (split at '|', empty
// pieces skipped) that differs from `syncPath` gives syncPath + piece + '|'.
// `count` is the number of '|' in pathList; with exactly one, the result is
// cut at its first '|'.
std::u16string build360FolderList(std::u16string_view syncPath, std::u16string_view pathList, int* count);

}  // namespace lockvane::cloud
