// The process-wide connection to the planning data server (NOMZUBProxy).
//
// Replaced with nomzub::SetConnector, which may be called from any thread; the connector's
// operations share one process-wide session and are called from one thread at a time (the
// module's).
#ifndef NOM_SERVICES_NOMZUBCONNECTOR_H_
#define NOM_SERVICES_NOMZUBCONNECTOR_H_

#include <cstddef>
#include <string>

#include "win_types.h"

// COM apartment models; the module asks for the apartment-threaded one.
enum tagCOINIT {
  COINIT_MULTITHREADED = 0,
  COINIT_APARTMENTTHREADED = 2,
  COINIT_DISABLE_OLE1DDE = 4,
  COINIT_SPEED_OVER_MEMORY = 8,
};

class NOM_API NOMZUBConnector {
 public:
  enum NOMZUBDataSource {
    NOMZUB_DS_CONFIGURED = 0,  // the server of NOMZUB_SERVER or the host's --server
    NOMZUB_DS_SQLITE = 1,      // an embedded SQLite database
    NOMZUB_DS_POSTGRESQL = 2,  // a PostgreSQL server
  };

  // The process-wide connector, or what nomzub::SetConnector installed; null while
  // nomzub::kNoConnector is installed.
  static NOMZUBConnector* Instance();
  virtual ~NOMZUBConnector();

  // Selects where Connect goes. S_OK; E_INVALIDARG for an unknown source.
  virtual HRESULT SetDataSource(NOMZUBDataSource source);
  // Stores the credentials Connect uses. S_OK; E_FAIL (cause at level 2, credentials forgotten)
  // when login is empty or the password is longer than nomzub::kMaxPasswordBytes.
  virtual HRESULT SetLogin(const std::string& login, const std::string& password);
  // Opens the server read-only and authenticates: SQLite against the accounts table (salted
  // PBKDF2-HMAC-SHA-256 with the account's stored iteration count; every check, an unknown login
  // included, costs at least the rounds new accounts get), PostgreSQL by the server itself.
  // "sqlite:PATH" must name an existing database (native or module path); it is never created
  // here. S_OK; E_FAIL (cause at level 2, the server shown through RedactServerUrl) when the
  // server is unreachable, of another schema version, or refuses the credentials.
  virtual HRESULT Connect(tagCOINIT apartment);
  // Selects the project by name and loads it (one query per table). S_OK; E_FAIL when not
  // connected, the project is unknown or its data is inconsistent.
  virtual HRESULT SetProject(const std::string& project);
  // Restricts the objects loaded: a filter expression over the project's top-level entries,
  // e.g. `kind=resource or name~"Gear*"` (fields kind, name, oid, ident; operators = != ~ !~;
  // and, or, not, parentheses; grammar in NOMZUBProxy/filter.h). S_OK (empty: everything);
  // E_FAIL with the error's position at level 2 for a syntax error, or when no project is
  // selected.
  virtual HRESULT SetFilters(const std::string& filters);
  // Releases loaded data (flag 1: also the project selection). S_OK.
  virtual HRESULT Cleanup(int32_t flag);
  // Closes the connection and forgets the login, the project and the filter. S_OK, also when
  // none was open.
  virtual HRESULT Disconnect(int32_t flag);

 protected:
  NOMZUBConnector();
};

namespace nomzub {

// Installed with SetConnector, makes NOMZUBConnector::Instance() return null: no connector at all.
// Never called through.
NOM_API extern NOMZUBConnector* const kNoConnector;

// Installs replacement as what NOMZUBConnector::Instance() returns (null: the real connector;
// kNoConnector: none) and returns the one it replaces (the real connector's address while that
// was in force, kNoConnector while none was), so that installing what it returned puts back the
// previous state.
NOM_API NOMZUBConnector* SetConnector(NOMZUBConnector* replacement);

// The data server URL used for data source 0: set by the host, else NOMZUB_SERVER.
NOM_API void SetConfiguredServer(const std::string& url);
// The server SetConfiguredServer set, else NOMZUB_SERVER, else "".
NOM_API std::string ConfiguredServer();

// The longest password SetLogin and the accounts accept, in bytes.
constexpr size_t kMaxPasswordBytes = 1024;

// The server text as messages show it, with every password replaced by "****": the password of
// a URL's user part (postgresql://user:****@host/db), the value of a "password" parameter of its
// query (?password=****), or of a "password" keyword of a libpq keyword string
// (host=h password=****). "sqlite:PATH" and text without a password come back unchanged; "" for "".
NOM_API std::string RedactServerUrl(const std::string& server);

}  // namespace nomzub

#endif  // NOM_SERVICES_NOMZUBCONNECTOR_H_
