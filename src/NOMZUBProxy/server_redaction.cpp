// Finding and hiding the passwords of server texts: URLs ("scheme://user:password@host/...?
// password=...") and libpq keyword strings ("host=h password=secret").
#include "NOMZUBProxy/server_redaction.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "NOMZUBProxy/planning_db.h"
#include "services/NOMZUBConnector.h"

namespace nomzub::proxy {
namespace {

constexpr char kHidden[] = "****";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// text with its %XX sequences decoded, as libpq decodes the parts of a URL.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    int high = i + 2 < text.size() && text[i] == '%' ? HexDigit(text[i + 1]) : -1;
    int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Whether a URL parameter or keyword names the password (libpq spells it "password"; any case
// and percent-encoding are hidden too, since a mistyped key still carries the secret).
bool IsPasswordKey(const std::string& key) {
  std::string decoded = PercentDecoded(key);
  if (decoded.size() != 8) return false;
  for (size_t i = 0; i < 8; ++i) {
    if (std::tolower(static_cast<unsigned char>(decoded[i])) != "password"[i]) return false;
  }
  return true;
}

// Replaces text[begin, end) with kHidden when it is not empty, remembering what it held.
void Hide(std::string& text, size_t begin, size_t end, std::vector<std::string>* secrets) {
  if (end <= begin) return;
  secrets->push_back(text.substr(begin, end - begin));
  text.replace(begin, end - begin, kHidden);
}

// "scheme://user:password@host...?key=value&...": the user part's password and the value of a
// password parameter.
std::string RedactUrlForm(std::string url, size_t authority, std::vector<std::string>* secrets) {
  // The user part ends at an "@" before the path: the last one, so that an "@" the password
  // holds unencoded does not leave its tail in view.
  size_t path = url.find('/', authority);
  size_t at = url.rfind('@', path == std::string::npos ? std::string::npos : path);
  if (at != std::string::npos && at >= authority) {
    size_t colon = url.find(':', authority);
    if (colon != std::string::npos && colon < at) Hide(url, colon + 1, at, secrets);
  }
  size_t query = url.find('?', authority);
  for (size_t param = query; param != std::string::npos && param < url.size();) {
    size_t begin = param + 1;
    size_t end = url.find('&', begin);
    size_t eq = url.find('=', begin);
    if (eq != std::string::npos && eq < (end == std::string::npos ? url.size() : end) &&
        IsPasswordKey(url.substr(begin, eq - begin))) {
      // The value runs to the next parameter that has a "=": an "&" the password holds
      // unencoded stays hidden with it.
      while (end != std::string::npos) {
        size_t next_end = url.find('&', end + 1);
        size_t next_eq = url.find('=', end + 1);
        if (next_eq != std::string::npos &&
            next_eq < (next_end == std::string::npos ? url.size() : next_end)) {
          break;
        }
        end = next_end;
      }
      Hide(url, eq + 1, end == std::string::npos ? url.size() : end, secrets);
      end = url.find('&', eq + 1);
    }
    param = end;
  }
  return url;
}

// "host=h password=secret dbname=d": the value of the password keyword, quoted or not.
std::string RedactKeywordForm(std::string text, std::vector<std::string>* secrets) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t key = i;
    while (i < text.size() && text[i] != '=' && !IsBlank(text[i])) ++i;
    std::string name = text.substr(key, i - key);
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size() || text[i] != '=') continue;
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t value = i;
    if (i < text.size() && text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i) {
        if (text[i] == '\\') ++i;
      }
      i = std::min(i + 1, text.size());
    } else {
      for (; i < text.size() && !IsBlank(text[i]); ++i) {
        if (text[i] == '\\') ++i;
      }
      i = std::min(i, text.size());
    }
    if (IsPasswordKey(name)) {
      size_t length = i - value;
      Hide(text, value, i, secrets);
      if (length > 0) i = value + sizeof(kHidden) - 1;
    }
  }
  return text;
}

// The server text with its passwords hidden; secrets receives each hidden text.
std::string RedactServer(const std::string& server, std::vector<std::string>* secrets) {
  if (IsSqliteUrl(server)) return server;
  size_t scheme = server.find("://");
  if (scheme != std::string::npos && scheme > 0 &&
      std::all_of(server.begin(), server.begin() + scheme, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    return RedactUrlForm(server, scheme + 3, secrets);
  }
  return RedactKeywordForm(server, secrets);
}

}  // namespace

// libpq quotes the URL, or the piece of it it could not read, in some of its messages.
std::string Scrubbed(std::string message, const std::string& url) {
  std::vector<std::string> secrets;
  std::string shown = RedactServer(url, &secrets);
  for (size_t at = url.empty() ? std::string::npos : message.find(url); at != std::string::npos;
       at = message.find(url, at + shown.size())) {
    message.replace(at, url.size(), shown);
  }
  size_t raw = secrets.size();
  for (size_t i = 0; i < raw; ++i) secrets.push_back(PercentDecoded(secrets[i]));
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + sizeof(kHidden) - 1)) {
      message.replace(at, secret.size(), kHidden);
    }
  }
  return message;
}

}  // namespace nomzub::proxy

std::string nomzub::RedactServerUrl(const std::string& server) {
  std::vector<std::string> secrets;
  return proxy::RedactServer(server, &secrets);
}
