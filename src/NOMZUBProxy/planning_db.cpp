// The SQLite and PostgreSQL engines behind PlanningDb.
#include "NOMZUBProxy/planning_db.h"

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <charconv>

#include "platform/paths.h"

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
    std::string message = conn ? OneLine(PQerrorMessage(conn)) : "out of memory";
    *error = "cannot connect to planning server " + RedactUrl(url) + ": " + message;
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
                       : "unsupported planning server URL '" + RedactUrl(url) +
                             "': expected sqlite:PATH or postgresql://...";
  return nullptr;
}

bool IsSqliteUrl(const std::string& url) { return StartsWith(url, kSqlitePrefix); }

std::string RedactUrl(const std::string& url) {
  std::string out = url;
  // postgresql://user:password@host...: the password sits between the first ':' after the scheme
  // and the '@' that ends the user part.
  size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    size_t at = out.find('@', scheme + 3);
    size_t colon = out.find(':', scheme + 3);
    if (at != std::string::npos && colon != std::string::npos && colon < at) {
      out.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // ...?password=secret&...
  for (size_t key = out.find("password="); key != std::string::npos;
       key = out.find("password=", key + 1)) {
    size_t start = key + 9;
    size_t end = out.find('&', start);
    out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
  }
  return out;
}

}  // namespace nomzub::proxy
