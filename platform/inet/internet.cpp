/*
 * Gives WinINet-style calls a libcurl backend. InternetOpenA makes a session handle that only
 * carries the user agent. InternetOpenUrlA makes a request handle with its own easy and multi
 * handles and drives the transfer until the final response's headers are in. HttpQueryInfoA then
 * answers from those headers, and InternetReadFile drives the transfer on until enough body is
 * buffered, pausing libcurl whenever the reader falls behind. Sessions and requests share one
 * struct, told apart by isSession, and every outcome is reported through SetLastError.
 */
#include "platform/inet/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

// One type for both handle kinds; isSession decides which calls accept it, and a session leaves
// every libcurl member null.
struct HINTERNET__ {
  bool isSession = true;
  std::string agent;
  // Request handles only.
  CURL* easy = nullptr;
  // A multi handle per request, so pump drives this transfer alone.
  CURLM* multi = nullptr;
  // Kept until release because libcurl reads the list through CURLOPT_HTTPHEADER for the whole
  // transfer.
  curl_slist* headers = nullptr;
  std::map<std::string, std::string> responseHeaders;  // lower-case names
  // Received and not yet read: body[bodyOffset..]. Held to a bound while
  // the transfer is paused, so a large body never sits whole in memory.
  std::string body;
  std::size_t bodyOffset = 0;
  // Raises the buffer limit for the current read, so a read larger than kBufferedBytes can still
  // be filled.
  std::size_t wanted = 0;  // the current read's size
  // Set when onBody refused a piece; InternetReadFile resumes the transfer once there is room.
  bool paused = false;
  // Set by the first body byte, which marks the final response's headers as complete.
  bool bodyStarted = false;
  // done and result come from pump, when libcurl reports the transfer finished or the multi handle
  // fails.
  bool done = false;
  CURLcode result = CURLE_OK;
};

namespace {

std::once_flag g_curlInit;

constexpr long kConnectTimeoutSeconds = 30;
// With a low-speed limit of 1 byte per second, a transfer that stalls this long is aborted.
constexpr long kStallSeconds = 60;
// Received bytes kept ahead of the reader before the transfer pauses.
constexpr std::size_t kBufferedBytes = 1 << 20;

std::size_t buffered(const HINTERNET__* r) { return r->body.size() - r->bodyOffset; }
// Example: a read of 4 MiB gives a 4 MiB limit; a read of 100 bytes gives 1 MiB.
std::size_t bufferLimit(const HINTERNET__* r) { return std::max(kBufferedBytes, r->wanted); }

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  // A string of only whitespace trims to empty.
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<HINTERNET__*>(user);
  r->bodyStarted = true;
  // The check comes first, so the buffer can pass the limit by at most one piece.
  if (buffered(r) >= bufferLimit(r)) {
    // libcurl keeps this piece and hands it over again once resumed.
    r->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  // What was read goes before the buffer grows.
  if (r->bodyOffset > 0 && r->bodyOffset >= r->body.size() / 2) {
    r->body.erase(0, r->bodyOffset);
    r->bodyOffset = 0;
  }
  r->body.append(data, size * count);
  return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<HINTERNET__*>(user);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    r->responseHeaders.clear();  // a new response (after a redirect or 100)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    // Splits at the first colon, lower-cases and trims the name, and lets a repeated header
    // overwrite the earlier one. The blank line ending the headers has no colon and is skipped.
    r->responseHeaders[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
  }
  return size * count;
}

DWORD errorFromCurl(CURLcode code) {
  switch (code) {
    case CURLE_OK: return ERROR_SUCCESS;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return ERROR_INTERNET_CONNECTION_RESET;
    // Every code not listed reports an aborted connection.
    default: return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// Runs the transfer until `enough` holds or it ends.
template <typename Pred>
void pump(HINTERNET__* r, Pred enough) {
  while (!r->done && !enough()) {
    int running = 0;
    // A failing multi handle ends the transfer as a receive error.
    if (curl_multi_perform(r->multi, &running) != CURLM_OK) {
      r->done = true;
      r->result = CURLE_RECV_ERROR;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(r->multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        r->done = true;
        r->result = msg->data.result;
      }
    }
    // Checked again before polling, so a condition met by this round returns without waiting.
    if (r->done || enough()) break;
    // The one-second timeout keeps timers and paused transfers moving even when no socket wakes
    // the poll.
    curl_multi_poll(r->multi, nullptr, 0, 1000, nullptr);
  }
}

void releaseRequest(HINTERNET__* r) {
  // Each member is checked, so a session handle or a half-built request passes through untouched.
  if (r->multi != nullptr && r->easy != nullptr) curl_multi_remove_handle(r->multi, r->easy);
  if (r->easy != nullptr) curl_easy_cleanup(r->easy);
  if (r->multi != nullptr) curl_multi_cleanup(r->multi);
  if (r->headers != nullptr) curl_slist_free_all(r->headers);
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

// Only the agent is used; a null agent becomes empty.
HINTERNET InternetOpenA(LPCSTR agent, DWORD, LPCSTR, LPCSTR, DWORD) {
  std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  auto* session = new HINTERNET__;
  session->agent = agent != nullptr ? agent : "";
  SetLastError(ERROR_SUCCESS);
  return session;
}

HINTERNET InternetOpenUrlA(HINTERNET session, LPCSTR url, LPCSTR headers, DWORD headersLength, DWORD,
                           DWORD_PTR) {
  if (session == nullptr || !session->isSession) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (url == nullptr || *url == '\0') {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  auto* r = new HINTERNET__;
  r->isSession = false;
  r->easy = curl_easy_init();
  r->multi = curl_multi_init();
  if (r->easy == nullptr || r->multi == nullptr) {
    releaseRequest(r);
    delete r;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (headers != nullptr) {
    // A length of 0xFFFFFFFF means the string ends at its NUL. Lines split at CRLF and empty ones
    // are dropped, so "A: 1\r\nB: 2\r\n" adds two headers.
    std::string all = headersLength == 0xFFFFFFFFu ? std::string(headers) : std::string(headers, headersLength);
    std::size_t start = 0;
    while (start < all.size()) {
      std::size_t end = all.find("\r\n", start);
      if (end == std::string::npos) end = all.size();
      std::string line = all.substr(start, end - start);
      if (!line.empty()) r->headers = curl_slist_append(r->headers, line.c_str());
      start = end + 2;
    }
  }
  curl_easy_setopt(r->easy, CURLOPT_URL, url);
  // Only http and https are allowed, for redirects too.
  curl_easy_setopt(r->easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(r->easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(r->easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(r->easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(r->easy, CURLOPT_USERAGENT, session->agent.c_str());
  curl_easy_setopt(r->easy, CURLOPT_HTTPHEADER, r->headers);
  curl_easy_setopt(r->easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(r->easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(r->easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Keeps libcurl from using signals, which it would otherwise use for timeouts in a threaded
  // process.
  curl_easy_setopt(r->easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(r->easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(r->easy, CURLOPT_WRITEDATA, r);
  curl_easy_setopt(r->easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(r->easy, CURLOPT_HEADERDATA, r);
  curl_multi_add_handle(r->multi, r->easy);

  // The call returns once the final response's headers are in.
  pump(r, [r] { return r->bodyStarted; });
  long status = 0;
  curl_easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &status);
  // A transfer that ended in failure before any body came (no answer, or a
  // redirect that was refused) fails here; a body cut short fails the read.
  bool failedEarly = r->done && r->result != CURLE_OK && !r->bodyStarted;
  // Status 0 means no response came; a result of OK then is reported as nothing received.
  if (status == 0 || failedEarly) {
    DWORD error = errorFromCurl(r->result == CURLE_OK ? CURLE_GOT_NOTHING : r->result);
    releaseRequest(r);
    delete r;
    SetLastError(error);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return r;
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD) {
  if (request == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (request->isSession) return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (bufferLength == nullptr) return fail(ERROR_INVALID_PARAMETER);
  std::string value;
  // Only the low 16 bits choose the level; content length and status code are the only two
  // answered.
  switch (infoLevel & 0xFFFF) {
    case HTTP_QUERY_CONTENT_LENGTH: {
      auto it = request->responseHeaders.find("content-length");
      if (it == request->responseHeaders.end()) return fail(ERROR_HTTP_HEADER_NOT_FOUND);
      value = it->second;
      break;
    }
    case HTTP_QUERY_STATUS_CODE: {
      long status = 0;
      curl_easy_getinfo(request->easy, CURLINFO_RESPONSE_CODE, &status);
      value = std::to_string(status);
      break;
    }
    default: return fail(ERROR_HTTP_HEADER_NOT_FOUND);
  }
  if ((infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0) {
    // On a short buffer the needed size goes back in bufferLength.
    if (*bufferLength < sizeof(DWORD) || buffer == nullptr) {
      *bufferLength = sizeof(DWORD);
      return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // strtoul gives 0 for a value that is not a number.
    DWORD number = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    std::memcpy(buffer, &number, sizeof number);
    *bufferLength = sizeof number;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  // Room is needed for the terminator, but success reports the length without it: "1234" needs 5
  // and reports 4.
  if (buffer == nullptr || *bufferLength < value.size() + 1) {
    *bufferLength = static_cast<DWORD>(value.size() + 1);
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *bufferLength = static_cast<DWORD>(value.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  if (file == nullptr) return fail(ERROR_INVALID_HANDLE);
  if (file->isSession) return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead != 0)) return fail(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  // Set before the resume check, so bufferLimit counts this read.
  file->wanted = bytesToRead;
  if (file->paused && buffered(file) < bufferLimit(file)) {
    file->paused = false;
    curl_easy_pause(file->easy, CURLPAUSE_CONT);  // may deliver (and pause) at once
  }
  // A read of zero bytes returns at once; otherwise it waits for the whole amount or the
  // transfer's end.
  pump(file, [file, bytesToRead] { return buffered(file) >= bytesToRead; });
  std::size_t available = buffered(file);
  // A failure shows only once the buffer is empty, so bytes received before it are still
  // delivered; a clean end returns TRUE with zero bytes.
  if (available == 0 && file->done && file->result != CURLE_OK) return fail(errorFromCurl(file->result));
  std::size_t n = std::min<std::size_t>(available, bytesToRead);
  if (n > 0) std::memcpy(buffer, file->body.data() + file->bodyOffset, n);
  file->bodyOffset += n;
  // Emptied when all is read, so the next body starts at offset zero.
  if (file->bodyOffset == file->body.size()) {
    file->body.clear();
    file->bodyOffset = 0;
  }
  *bytesRead = static_cast<DWORD>(n);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL InternetCloseHandle(HINTERNET handle) {
  if (handle == nullptr) return fail(ERROR_INVALID_HANDLE);
  // Serves both kinds: a session has no libcurl members to release.
  releaseRequest(handle);
  delete handle;
  return TRUE;
}
