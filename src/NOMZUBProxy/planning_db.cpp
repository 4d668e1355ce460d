// The SQLite and PostgreSQL engines behind PlanningDb.
#include "NOMZUBProxy/planning_db.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/paths.h"
#include "services/NOMZUBConnector.h"

namespace nomzub::proxy {
namespace {

constexpr char kSqlitePrefix[] = "sqlite:";

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// A libpq message on one log line: every run of blanks that holds a line break becomes one blank,
// trailing blanks go.
std::string OneLine(const std::string& message) {
  std::string out;
  size_t i = 0;
  while (i < message.size()) {
    size_t blanks_end = message.find_first_not_of(" \t\r\n", i);
    if (blanks_end == i) {
      out += message[i++];
      continue;
    }
    if (blanks_end == std::string::npos) break;
    std::string blanks = message.substr(i, blanks_end - i);
    out += blanks.find('\n') == std::string::npos ? blanks : " ";
    i = blanks_end;
  }
  return out;
}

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

// A libpq message about url with every secret the URL holds hidden: libpq quotes the URL, or the
// piece of it it could not read, in some of its messages. (A password given apart from the URL
// is never quoted.)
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

class SqliteDb : public PlanningDb {
 public:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  ~SqliteDb() override { sqlite3_close(db_); }

  bool Run(const std::string& sql, const std::vector<std::string>& params, Rows* rows) override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return Fail();
    for (size_t i = 0; i < params.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(),
                        static_cast<int>(params[i].size()), SQLITE_STATIC);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (rows == nullptr) continue;
      std::vector<std::string>& row = rows->emplace_back();
      for (int c = 0, n = sqlite3_column_count(stmt); c < n; ++c) row.push_back(Column(stmt, c));
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE || Fail();
  }

  bool RunScript(const std::string& sql) override {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK || Fail();
  }

  bool HasTable(const std::string& name) override {
    Rows rows;
    return Run("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", {name}, &rows) &&
           !rows.empty();
  }

  int TableCount() override {
    Rows rows;
    if (!Run("SELECT count(*) FROM sqlite_master WHERE type = 'table'", {}, &rows)) return -1;
    return std::stoi(rows[0][0]);
  }

 private:
  // A column as text. Real numbers get their shortest exact form, as PostgreSQL writes them
  // (SQLite's own text keeps only 15 digits).
  static std::string Column(sqlite3_stmt* stmt, int c) {
    if (sqlite3_column_type(stmt, c) == SQLITE_FLOAT) {
      char text[32];
      auto [end, ec] = std::to_chars(text, text + sizeof text, sqlite3_column_double(stmt, c));
      return std::string(text, end);
    }
    const unsigned char* text = sqlite3_column_text(stmt, c);
    return text ? reinterpret_cast<const char*>(text) : "";
  }
  bool Fail() {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  sqlite3* db_;
};

// Turns the "?" placeholders of portable SQL into PostgreSQL's "$1", "$2", ... (none of our
// statements holds a "?" inside a literal).
std::string NumberPlaceholders(const std::string& sql) {
  std::string out;
  int n = 0;
  for (char c : sql) {
    if (c == '?') {
      out += "$" + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

class PostgresDb : public PlanningDb {
 public:
  explicit PostgresDb(PGconn* conn) : conn_(conn) {}
  ~PostgresDb() override { PQfinish(conn_); }

  bool Run(const std::string& sql, const std::vector<std::string>& params, Rows* rows) override {
    std::vector<const char*> values;
    for (const std::string& p : params) values.push_back(p.c_str());
    PGresult* result =
        PQexecParams(conn_, NumberPlaceholders(sql).c_str(), static_cast<int>(values.size()),
                     nullptr, values.data(), nullptr, nullptr, 0);
    bool ok = Check(result);
    if (ok && rows != nullptr) {
      for (int r = 0, n = PQntuples(result); r < n; ++r) {
        std::vector<std::string>& row = rows->emplace_back();
        for (int c = 0, m = PQnfields(result); c < m; ++c)
          row.emplace_back(PQgetvalue(result, r, c));
      }
    }
    PQclear(result);
    return ok;
  }

  bool RunScript(const std::string& sql) override {
    PGresult* result = PQexec(conn_, sql.c_str());
    bool ok = Check(result);
    PQclear(result);
    return ok;
  }

  bool HasTable(const std::string& name) override {
    Rows rows;
    return Run("SELECT table_name FROM information_schema.tables "
               "WHERE table_schema = current_schema() AND table_name = ?",
               {name}, &rows) &&
           !rows.empty();
  }

  int TableCount() override {
    Rows rows;
    if (!Run("SELECT count(*) FROM information_schema.tables "
             "WHERE table_schema = current_schema()",
             {}, &rows)) {
      return -1;
    }
    return std::stoi(rows[0][0]);
  }

 private:
  bool Check(PGresult* result) {
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    error_ = OneLine(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    return false;
  }
  PGconn* conn_;
};

void IgnoreNotice(void*, const char*) {}

std::unique_ptr<PlanningDb> OpenSqlite(const std::string& url, DbAccess access,
                                       std::string* error) {
  std::string path = url.substr(sizeof(kSqlitePrefix) - 1);
  std::string native;
  DWORD code = 0;
  if (path.empty() || !nomplat::ToNativePath(path, &native, &code)) {
    *error = "cannot open planning database " + url + ": the path cannot be mapped (error " +
             std::to_string(code) + ")";
    return nullptr;
  }
  struct stat info;
  if (access == DbAccess::kReadOnly && stat(native.c_str(), &info) != 0) {
    *error = "planning database " + url +
             " does not exist (create it with: nomsoi db init --server " + url + ")";
    return nullptr;
  }
  int flags = access == DbAccess::kReadOnly ? SQLITE_OPEN_READONLY
                                            : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(native.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    *error =
        "cannot open planning database " + url + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  return std::make_unique<SqliteDb>(db);
}

std::unique_ptr<PlanningDb> OpenPostgres(const std::string& url, DbAccess access,
                                         const DbCredentials* credentials, std::string* error) {
  // Later keywords override what the expanded URL says, so the login comes after "dbname".
  std::vector<const char*> keys = {"dbname", "fallback_application_name"};
  std::vector<const char*> values = {url.c_str(), "nomzub"};
  if (credentials != nullptr) {
    keys.insert(keys.end(), {"user", "password"});
    values.insert(values.end(), {credentials->login.c_str(), credentials->password.c_str()});
  }
  if (access == DbAccess::kReadOnly) {
    keys.push_back("options");
    values.push_back("-c default_transaction_read_only=on");
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = conn ? Scrubbed(OneLine(PQerrorMessage(conn)), url) : "out of memory";
    *error = "cannot connect to planning server " + RedactServerUrl(url) + ": " + message;
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  return std::make_unique<PostgresDb>(conn);
}

}  // namespace

std::unique_ptr<PlanningDb> OpenPlanningDb(const std::string& url, DbAccess access,
                                           const DbCredentials* credentials, std::string* error) {
  if (IsSqliteUrl(url)) return OpenSqlite(url, access, error);
  if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://")) {
    return OpenPostgres(url, access, credentials, error);
  }
  *error = url.empty() ? std::string(
                             "no planning server configured: set NOMZUB_SERVER or pass "
                             "--server (sqlite:PATH or postgresql://...)")
                       : "unsupported planning server URL '" + RedactServerUrl(url) +
                             "': expected sqlite:PATH or postgresql://...";
  return nullptr;
}

bool IsSqliteUrl(const std::string& url) { return StartsWith(url, kSqlitePrefix); }

}  // namespace nomzub::proxy

std::string nomzub::RedactServerUrl(const std::string& server) {
  std::vector<std::string> secrets;
  return proxy::RedactServer(server, &secrets);
}
