// The connector and the object factory over SQLite planning databases: credentials, schema
// versions, damaged files, projects, filters, releasing and closing; the bounds on filter nesting
// and product structures, the work a login costs, passwords hidden from every message, and the
// password sources of the host's connection options.
#include <gtest/gtest.h>

#include "NOMZUBProxy/planning_admin.h"
#include "services/NOMZUBConnector.h"
#include "services/NOMZUBObjectFactory.h"
#include "support/driver_fakes.h"
#include "support/pg_planning_support.h"
#include "support/test_support.h"

namespace {

using nomtest::LogCapture;
using nomtest::ReadFile;
using nomtest::ScopedEnvVar;
using nomtest::TempDir;

constexpr char kError[] = "****** ERROR:\t ";

std::vector<std::string> Errors(const std::string& text) { return {std::string(kError) + text}; }

class ConnectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nomtest::ResetPlanningServices();
    ASSERT_TRUE(nomtest::MakeSampleDatabase(path_));
    log_.clear();
  }
  void TearDown() override { nomtest::ResetPlanningServices(); }

  // Runs sql on the test's database; false when it fails.
  bool Sql(const std::string& sql) { return nomzub::RunPlanningSql(url_, sql, nullptr) == S_OK; }
  // Adds products D-1 .. D-n to the sample project, each (but the last) holding one instance of
  // the next, and a top-level entry of D-1: a structure n levels deep.
  bool AddChain(int n) {
    const std::string numbers =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < " +
        std::to_string(n) + ") ";
    return Sql(numbers +
               "INSERT INTO products (project, oid, name, kind) "
               "SELECT 'AssemblyLine', 'D-' || i, 'Level ' || i, 'product' FROM n") &&
           Sql(numbers +
               "INSERT INTO instances (project, parent, product, ident, name, seq, x, y, z, rz) "
               "SELECT 'AssemblyLine', 'D-' || i, 'D-' || (i + 1), 'L' || (i + 1), 'Level', 0, "
               "0, 0, 0, 0 FROM n WHERE i < " +
               std::to_string(n)) &&
           Sql("INSERT INTO instances (project, parent, product, ident, name, seq, x, y, z, rz) "
               "VALUES ('AssemblyLine', NULL, 'D-1', 'Deep', 'Deep', 99, 0, 0, 0, 0)");
  }
  // The PBKDF2 rounds a connection with these credentials runs.
  uint64_t RoundsOfLogin(const std::string& login, const std::string& password) {
    uint64_t before = nomzub::PlanningHashIterationsRun();
    nomtest::ConnectPlanning(url_, login, password, "AssemblyLine", "");
    uint64_t rounds = nomzub::PlanningHashIterationsRun() - before;
    nomtest::ResetPlanningServices();
    return rounds;
  }

  HRESULT Connect(const std::string& password, const std::string& project = "AssemblyLine",
                  const std::string& filters = "") {
    return nomtest::ConnectPlanning(url_, "planner", password, project, filters);
  }
  NOMZUBConnector* connector() { return NOMZUBConnector::Instance(); }
  // The name the factory gives for oid; "<none>" when it has no such object.
  std::string NameOf(const std::string& oid) {
    NOMIZUBObject* object = nullptr;
    NOMZUBObjectFactory::Instance()->GetObject(oid, &object);
    return object ? object->GetName() : "<none>";
  }

  TempDir dir_;
  std::string path_ = dir_.Sub("plan.db");
  std::string url_ = "sqlite:" + path_;
  LogCapture log_;
};

TEST_F(ConnectorTest, Connect_GoodCredentials) {
  EXPECT_EQ(Connect("planner"), S_OK);
  EXPECT_TRUE(log_.messages(2).empty());
}

TEST_F(ConnectorTest, Connect_WrongPasswordRefused) {
  EXPECT_EQ(Connect("Planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("login refused for 'planner': unknown login or wrong password"));
  EXPECT_EQ(connector()->SetProject("AssemblyLine"), E_FAIL);
}

TEST_F(ConnectorTest, Connect_UnknownLoginRefused) {
  EXPECT_EQ(nomtest::ConnectPlanning(url_, "mallory", "planner", "AssemblyLine", ""), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("login refused for 'mallory': unknown login or wrong password"));
}

TEST_F(ConnectorTest, SetLogin_EmptyLoginRefused) {
  EXPECT_EQ(connector()->SetLogin("", "planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("no login given: the planning server needs a login"));
}

TEST_F(ConnectorTest, Connect_WithoutLoginRefused) {
  nomzub::SetConfiguredServer(url_);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("cannot connect to " + url_ + ": no login given"));
}

TEST_F(ConnectorTest, Connect_NoServerConfigured) {
  ScopedEnvVar unset("NOMZUB_SERVER", std::nullopt);
  EXPECT_EQ(nomtest::ConnectPlanning("", "planner", "planner", "AssemblyLine", ""), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("no planning server configured: set NOMZUB_SERVER or pass "
                                     "--server (sqlite:PATH or postgresql://...)"));
}

TEST_F(ConnectorTest, Connect_ServerFromEnvironment) {
  ScopedEnvVar server("NOMZUB_SERVER", url_);
  nomzub::SetConfiguredServer("");
  EXPECT_EQ(nomzub::ConfiguredServer(), url_);
  ASSERT_EQ(connector()->SetLogin("planner", "planner"), S_OK);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), S_OK);
  EXPECT_EQ(connector()->SetProject("AssemblyLine"), S_OK);
}

TEST_F(ConnectorTest, ConfiguredServer_HostSettingWins) {
  ScopedEnvVar server("NOMZUB_SERVER", "sqlite:/elsewhere.db");
  nomzub::SetConfiguredServer(url_);
  EXPECT_EQ(nomzub::ConfiguredServer(), url_);
}

TEST_F(ConnectorTest, Connect_MissingFileNotCreated) {
  std::string missing = "sqlite:" + dir_.Sub("missing.db");
  EXPECT_EQ(nomtest::ConnectPlanning(missing, "planner", "planner", "AssemblyLine", ""), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("planning database " + missing +
                   " does not exist (create it with: nomsoi db init --server " + missing + ")"));
  EXPECT_FALSE(nomtest::FileExists(dir_.Sub("missing.db")));
}

TEST_F(ConnectorTest, Connect_ModulePathAccepted) {
  EXPECT_EQ(nomtest::ConnectPlanning("sqlite:" + nomtest::ZPath(path_), "planner", "planner",
                                     "AssemblyLine", ""),
            S_OK);
}

TEST_F(ConnectorTest, Connect_NewerSchemaRefusedUntouched) {
  ASSERT_EQ(nomzub::RunPlanningSql(url_, "UPDATE schema_version SET version = 99", nullptr), S_OK);
  std::string before = ReadFile(path_);
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("planning database " + url_ +
                                     " has schema version 99, newer than this build's 2"));
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(ConnectorTest, Connect_OlderSchemaRefusedUntouched) {
  std::string old_url = "sqlite:" + dir_.Sub("old.db");
  ASSERT_EQ(nomzub::MigratePlanningDatabase(old_url, 1), S_OK);
  std::string before = ReadFile(dir_.Sub("old.db"));
  EXPECT_EQ(nomtest::ConnectPlanning(old_url, "planner", "planner", "AssemblyLine", ""), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("planning database " + old_url +
                   " has schema version 1, older than this build's 2 (upgrade it with: nomsoi "
                   "db init --server " +
                   old_url + ")"));
  EXPECT_EQ(ReadFile(dir_.Sub("old.db")), before);
}

TEST_F(ConnectorTest, Connect_EmptyFileHasNoSchema) {
  nomtest::WriteFile(dir_.Sub("empty.db"), "");
  std::string empty = "sqlite:" + dir_.Sub("empty.db");
  EXPECT_EQ(nomtest::ConnectPlanning(empty, "planner", "planner", "AssemblyLine", ""), E_FAIL);
  EXPECT_EQ(
      log_.messages(2),
      Errors("planning database " + empty +
             " holds no planning schema (create it with: nomsoi db init --server " + empty + ")"));
  EXPECT_EQ(ReadFile(dir_.Sub("empty.db")), "");
}

TEST_F(ConnectorTest, Connect_CorruptFileRefusedUntouched) {
  std::string garbage = "SQLite format 3" + std::string(200, '\x01');
  nomtest::WriteFile(path_, garbage);
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("planning database " + url_ + " cannot be used: file is not a database"));
  EXPECT_EQ(ReadFile(path_), garbage);
}

TEST_F(ConnectorTest, Session_NeverWritesTheDatabase) {
  std::string before = ReadFile(path_);
  ASSERT_EQ(Connect("planner", "AssemblyLine", "kind=resource"), S_OK);
  connector()->Cleanup(1);
  connector()->Disconnect(0);
  EXPECT_EQ(ReadFile(path_), before);
}

TEST_F(ConnectorTest, SetDataSource_UnknownSourceRefused) {
  EXPECT_EQ(connector()->SetDataSource(static_cast<NOMZUBConnector::NOMZUBDataSource>(7)),
            E_INVALIDARG);
  EXPECT_EQ(log_.messages(2), Errors("unknown data source 7"));
}

TEST_F(ConnectorTest, SetDataSource_SqliteMatchesSqliteServer) {
  nomzub::SetConfiguredServer(url_);
  ASSERT_EQ(connector()->SetDataSource(NOMZUBConnector::NOMZUB_DS_SQLITE), S_OK);
  ASSERT_EQ(connector()->SetLogin("planner", "planner"), S_OK);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), S_OK);
}

TEST_F(ConnectorTest, SetDataSource_PostgresMismatchRefused) {
  nomzub::SetConfiguredServer(url_);
  ASSERT_EQ(connector()->SetDataSource(NOMZUBConnector::NOMZUB_DS_POSTGRESQL), S_OK);
  ASSERT_EQ(connector()->SetLogin("planner", "planner"), S_OK);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("the configured server '" + url_ + "' does not match the selected data source"));
}

TEST_F(ConnectorTest, SetProject_UnknownProjectRefused) {
  EXPECT_EQ(Connect("planner", "Nope"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("unknown project 'Nope' on planning server " + url_));
}

TEST_F(ConnectorTest, SetProject_NotConnectedRefused) {
  EXPECT_EQ(connector()->SetProject("AssemblyLine"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("cannot select project 'AssemblyLine': not connected"));
}

TEST_F(ConnectorTest, SetProject_UnknownProductInStructureRefused) {
  ASSERT_EQ(nomzub::RunPlanningSql(url_,
                                   "INSERT INTO instances VALUES ('AssemblyLine', 'P-LINE', "
                                   "'P-GHOST', 'Ghost', 'Ghost', 9, 0, 0, 0, 0)",
                                   nullptr),
            S_OK);
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("project 'AssemblyLine' holds bad data: instance Ghost "
                                     "uses unknown product P-GHOST"));
  EXPECT_EQ(NameOf("P-BOLT"), "<none>");
}

TEST_F(ConnectorTest, SetProject_IdentWithSeparatorRefused) {
  ASSERT_EQ(nomzub::RunPlanningSql(url_,
                                   "UPDATE instances SET ident = 'Bolt/1' WHERE ident = "
                                   "'Bolt.1'",
                                   nullptr),
            S_OK);
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("project 'AssemblyLine' holds bad data: instance in product "
                                     "P-FIXTURE ident 'Bolt/1' is empty or holds '/' or '#'"));
}

TEST_F(ConnectorTest, SetProject_CycleNamesItsProducts) {
  ASSERT_TRUE(
      Sql("INSERT INTO instances VALUES ('AssemblyLine', 'P-BOLT', 'P-FIXTURE', 'Loop', "
          "'Loop', 9, 0, 0, 0, 0)"));
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("project 'AssemblyLine' holds bad data: the structure of product P-BOLT "
                   "contains itself (P-BOLT > P-FIXTURE > P-BOLT)"));
}

TEST_F(ConnectorTest, SetProject_CycleOf100000ProductsRefusedWithoutRecursion) {
  ASSERT_TRUE(AddChain(100000));
  ASSERT_TRUE(
      Sql("INSERT INTO instances VALUES ('AssemblyLine', 'D-100000', 'D-1', 'Back', "
          "'Back', 0, 0, 0, 0, 0)"));
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("project 'AssemblyLine' holds bad data: the structure of product D-1 contains "
                   "itself (D-1 > D-2 > D-3 > D-4 > ... > D-99997 > D-99998 > D-99999 > "
                   "D-100000 > D-1, a cycle of 100000 products)"));
}

TEST_F(ConnectorTest, SetProject_StructureOf1000LevelsAccepted) {
  ASSERT_TRUE(AddChain(1000));
  EXPECT_EQ(Connect("planner"), S_OK);
  EXPECT_TRUE(log_.messages(2).empty());
  EXPECT_EQ(NameOf("D-1000"), "Level 1000");
}

TEST_F(ConnectorTest, SetProject_StructureOf1001LevelsRefused) {
  ASSERT_TRUE(AddChain(1001));
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("project 'AssemblyLine' holds bad data: the structure of product D-1 is "
                   "deeper than 1000 levels (the limit)"));
  EXPECT_EQ(NameOf("D-1"), "<none>");
}

// The product named is the first whose own structure passes the limit, counted from the bottom.
TEST_F(ConnectorTest, SetProject_Structure100000DeepRefusedWithoutRecursion) {
  ASSERT_TRUE(AddChain(100000));
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("project 'AssemblyLine' holds bad data: the structure of product D-99000 is "
                   "deeper than 1000 levels (the limit)"));
}

TEST_F(ConnectorTest, SetProject_CyclicStructureRefused) {
  ASSERT_EQ(nomzub::RunPlanningSql(url_,
                                   "INSERT INTO instances VALUES ('AssemblyLine', 'P-BOLT', "
                                   "'P-FIXTURE', 'Loop', 'Loop', 9, 0, 0, 0, 0)",
                                   nullptr),
            S_OK);
  EXPECT_EQ(Connect("planner"), E_FAIL);
  ASSERT_EQ(log_.messages(2).size(), 1u);
  EXPECT_NE(log_.messages(2)[0].find("holds bad data: the structure of product"),
            std::string::npos);
  EXPECT_NE(log_.messages(2)[0].find("contains itself"), std::string::npos);
}

TEST_F(ConnectorTest, SetProject_BadNumberRefused) {
  ASSERT_EQ(nomzub::RunPlanningSql(url_,
                                   "UPDATE meshes SET positions = '0 0 x' WHERE oid = "
                                   "'G-LEG'",
                                   nullptr),
            S_OK);
  EXPECT_EQ(Connect("planner"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("project 'AssemblyLine' holds bad data: mesh G-LEG: 'x' is not a number"));
}

TEST_F(ConnectorTest, SetFilters_ValidExpressionAccepted) {
  EXPECT_EQ(Connect("planner", "AssemblyLine",
                    "not (kind = context) and (name~\"hand*\" OR ident != Hoist)"),
            S_OK);
  EXPECT_TRUE(log_.messages(2).empty());
}

TEST_F(ConnectorTest, SetFilters_MissingFieldGivesPosition) {
  EXPECT_EQ(Connect("planner", "AssemblyLine", "kind=product and"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 17: expected a field "
                                     "(kind, name, oid or ident), found the end"));
}

TEST_F(ConnectorTest, SetFilters_UnknownFieldGivesPosition) {
  EXPECT_EQ(Connect("planner", "AssemblyLine", "kind=product or colour=red"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 17: expected a field "
                                     "(kind, name, oid or ident), found 'c'"));
}

TEST_F(ConnectorTest, SetFilters_MissingOperatorGivesPosition) {
  EXPECT_EQ(Connect("planner", "AssemblyLine", "kind product"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 6: expected an operator "
                                     "(=, !=, ~ or !~), found 'p'"));
}

TEST_F(ConnectorTest, SetFilters_UnclosedQuoteGivesPosition) {
  EXPECT_EQ(Connect("planner", "AssemblyLine", "name~\"Bolt*"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 6: expected a closing '\"' "
                                     "for the quote opened here, found '\"'"));
}

TEST_F(ConnectorTest, SetFilters_UnclosedParenthesisGivesPosition) {
  EXPECT_EQ(Connect("planner", "AssemblyLine", "(kind=resource"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("filter syntax error at position 15: expected ')', found the end"));
}

TEST_F(ConnectorTest, SetFilters_TrailingTextGivesPosition) {
  EXPECT_EQ(Connect("planner", "AssemblyLine", "kind=resource)"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 14: expected 'and', 'or' "
                                     "or the end, found ')'"));
}

TEST_F(ConnectorTest, SetFilters_MissingValueGivesPosition) {
  EXPECT_EQ(Connect("planner", "AssemblyLine", "oid = "), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("filter syntax error at position 7: expected a value, found the end"));
}

TEST_F(ConnectorTest, SetFilters_NestingOf256Accepted) {
  std::string nested = std::string(128, '(') + "kind=resource" + std::string(128, ')');
  for (int i = 0; i < 128; ++i) nested = "not " + nested;
  EXPECT_EQ(Connect("planner", "AssemblyLine", nested), S_OK);
  EXPECT_TRUE(log_.messages(2).empty());
}

TEST_F(ConnectorTest, SetFilters_NestingRefusedBeyond256) {
  std::string nested = std::string(257, '(') + "kind=resource" + std::string(257, ')');
  EXPECT_EQ(Connect("planner", "AssemblyLine", nested), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 257: nesting deeper than "
                                     "256 levels (each 'not' and each '(' opens one)"));
}

TEST_F(ConnectorTest, SetFilters_Nesting8000DeepRefusedWithoutRecursion) {
  std::string nested = std::string(8000, '(') + "kind=resource" + std::string(8000, ')');
  EXPECT_EQ(Connect("planner", "AssemblyLine", nested), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 257: nesting deeper than "
                                     "256 levels (each 'not' and each '(' opens one)"));
}

TEST_F(ConnectorTest, SetFilters_NotChainRefusedBeyond256) {
  std::string nots;
  for (int i = 0; i < 10000; ++i) nots += "not ";
  EXPECT_EQ(Connect("planner", "AssemblyLine", nots + "kind=resource"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("filter syntax error at position 1025: nesting deeper than "
                                     "256 levels (each 'not' and each '(' opens one)"));
}

TEST_F(ConnectorTest, SetFilters_ChainOf100000TermsAccepted) {
  std::string chain = "kind=resource";
  for (int i = 0; i < 100000; ++i) chain += i % 2 ? " or name~\"R*\"" : " and ident!=X";
  EXPECT_EQ(Connect("planner", "AssemblyLine", chain), S_OK);
  EXPECT_TRUE(log_.messages(2).empty());
}

TEST_F(ConnectorTest, SetFilters_NoProjectRefused) {
  EXPECT_EQ(connector()->SetFilters("kind=resource"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("cannot set filters: no project selected"));
}

TEST_F(ConnectorTest, SetProject_RegistersObjectNames) {
  ASSERT_EQ(Connect("planner"), S_OK);
  EXPECT_EQ(NameOf("P-BOLT"), "Bolt M8");
  EXPECT_EQ(NameOf("R-ROBOT"), "Handling robot");
  EXPECT_EQ(NameOf("MP-GEARBOX"), "Gearbox");
  EXPECT_EQ(NameOf("OP-040"), "Drive screws");
  EXPECT_EQ(NameOf("P-NOTHING"), "<none>");
}

TEST_F(ConnectorTest, Cleanup_ReleasesObjects) {
  ASSERT_EQ(Connect("planner"), S_OK);
  EXPECT_EQ(connector()->Cleanup(1), S_OK);
  EXPECT_EQ(NameOf("P-BOLT"), "<none>");
  EXPECT_EQ(connector()->SetFilters("kind=resource"), E_FAIL);
}

TEST_F(ConnectorTest, Disconnect_ClosesConnection) {
  ASSERT_EQ(Connect("planner"), S_OK);
  EXPECT_EQ(connector()->Disconnect(0), S_OK);
  EXPECT_EQ(connector()->SetProject("AssemblyLine"), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("cannot select project 'AssemblyLine': not connected"));
}

TEST_F(ConnectorTest, Disconnect_ForgetsLogin) {
  ASSERT_EQ(Connect("planner"), S_OK);
  connector()->Disconnect(0);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("cannot connect to " + url_ + ": no login given"));
}

TEST_F(ConnectorTest, Disconnect_WithoutConnectionSucceeds) {
  EXPECT_EQ(connector()->Cleanup(1), S_OK);
  EXPECT_EQ(connector()->Disconnect(0), S_OK);
  EXPECT_TRUE(log_.messages(2).empty());
}

// ---- Passwords: their length, the work a check costs, their format ----

TEST_F(ConnectorTest, SetLogin_PasswordOf1025BytesRefusedBeforeHashing) {
  uint64_t before = nomzub::PlanningHashIterationsRun();
  EXPECT_EQ(connector()->SetLogin("planner", std::string(1025, 'p')), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("the password given for login 'planner' is longer than 1024 "
                                     "bytes (the limit): refused"));
  nomzub::SetConfiguredServer(url_);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), E_FAIL);
  EXPECT_EQ(nomzub::PlanningHashIterationsRun(), before);
}

TEST_F(ConnectorTest, SetLogin_PasswordOf1024BytesChecked) {
  EXPECT_EQ(connector()->SetLogin("planner", std::string(1024, 'p')), S_OK);
  EXPECT_EQ(Connect(std::string(1024, 'p')), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            Errors("login refused for 'planner': unknown login or wrong password"));
}

TEST_F(ConnectorTest, SetLogin_OverlongPasswordForgetsEarlierLogin) {
  ASSERT_EQ(connector()->SetLogin("planner", "planner"), S_OK);
  EXPECT_EQ(connector()->SetLogin("planner", std::string(5000, 'p')), E_FAIL);
  nomzub::SetConfiguredServer(url_);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), E_FAIL);
  EXPECT_EQ(log_.messages(2).back(),
            std::string(kError) + "cannot connect to " + url_ + ": no login given");
}

TEST_F(ConnectorTest, Connect_UnknownLoginRunsAsManyRoundsAsWrongPassword) {
  uint64_t unknown = RoundsOfLogin("mallory", "planner");
  uint64_t wrong = RoundsOfLogin("planner", "Planner");
  uint64_t right = RoundsOfLogin("planner", "planner");
  EXPECT_EQ(unknown, wrong);
  EXPECT_EQ(wrong, right);
  EXPECT_EQ(right, static_cast<uint64_t>(nomzub::PlanningPasswordIterations()));
}

TEST_F(ConnectorTest, Connect_SampleAccountHashedWithAtLeast600000Rounds) {
  std::vector<std::vector<std::string>> rows;
  ASSERT_EQ(nomzub::RunPlanningSql(url_, "SELECT iterations FROM accounts", &rows), S_OK);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(std::stoll(rows[0][0]), 600000);
  EXPECT_EQ(std::stoll(rows[0][0]), nomzub::PlanningPasswordIterations());
  EXPECT_EQ(Connect("planner"), S_OK);
}

TEST_F(ConnectorTest, Connect_OldFormatHashStillVerifies) {
  const std::string salt = "00112233445566778899aabbccddeeff";
  ASSERT_TRUE(Sql("UPDATE accounts SET salt = '" + salt +
                  "', iterations = 4096, password_hash = '" +
                  nomzub::HashPlanningPassword("planner", salt, 4096) + "'"));
  EXPECT_EQ(Connect("planner"), S_OK);
  nomtest::ResetPlanningServices();
  EXPECT_EQ(Connect("Planner"), E_FAIL);
}

// An account of the older format costs a check as much as a current one, so the time a refusal
// takes does not tell which accounts are old.
TEST_F(ConnectorTest, Connect_OldFormatCheckToppedUpToCurrentRounds) {
  const std::string salt = "00112233445566778899aabbccddeeff";
  ASSERT_TRUE(Sql("UPDATE accounts SET salt = '" + salt +
                  "', iterations = 4096, password_hash = '" +
                  nomzub::HashPlanningPassword("planner", salt, 4096) + "'"));
  EXPECT_EQ(RoundsOfLogin("planner", "Planner"),
            static_cast<uint64_t>(nomzub::PlanningPasswordIterations()));
}

TEST_F(ConnectorTest, Connect_DamagedAccountRefusedAtFullCost) {
  ASSERT_TRUE(Sql("UPDATE accounts SET iterations = 'many'"));
  EXPECT_EQ(RoundsOfLogin("planner", "planner"),
            static_cast<uint64_t>(nomzub::PlanningPasswordIterations()));
  EXPECT_EQ(log_.messages(2),
            Errors("login refused for 'planner': unknown login or wrong password"));
}

// ---- No password in any message ----

TEST_F(ConnectorTest, Connect_UrlPasswordNeverLogged) {
  TempDir nothing;
  std::string url =
      "postgresql://planner:s3cr3t-pw@/planning?host=" + nothing.path() + "&port=5999";
  EXPECT_EQ(nomtest::ConnectPlanning(url, "planner", "other-secret", "AssemblyLine", ""), E_FAIL);
  ASSERT_EQ(log_.messages(2).size(), 1u);
  EXPECT_EQ(log_.messages(2)[0].rfind(std::string(kError) +
                                          "cannot connect to planning server "
                                          "postgresql://planner:****@/planning?host=" +
                                          nothing.path() + "&port=5999: ",
                                      0),
            0u)
      << log_.messages(2)[0];
  for (const std::string& message : log_.messages()) {
    EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    EXPECT_EQ(message.find("other-secret"), std::string::npos) << message;
  }
}

// libpq quotes the piece of a URL it cannot decode, here the password itself.
TEST_F(ConnectorTest, Connect_UndecodablePasswordNotQuoted) {
  std::string url = "postgresql://planner:s3cr3t%zz@/planning?host=/nonexistent";
  EXPECT_EQ(nomtest::ConnectPlanning(url, "planner", "x", "AssemblyLine", ""), E_FAIL);
  ASSERT_EQ(log_.messages(2).size(), 1u);
  EXPECT_EQ(log_.messages(2)[0].find("s3cr3t"), std::string::npos) << log_.messages(2)[0];
  EXPECT_NE(log_.messages(2)[0].find("postgresql://planner:****@/planning"), std::string::npos)
      << log_.messages(2)[0];
}

TEST_F(ConnectorTest, Connect_DataSourceMismatchHidesPassword) {
  nomzub::SetConfiguredServer("postgresql://planner:s3cr3t@host/db");
  ASSERT_EQ(connector()->SetDataSource(NOMZUBConnector::NOMZUB_DS_SQLITE), S_OK);
  ASSERT_EQ(connector()->SetLogin("planner", "planner"), S_OK);
  EXPECT_EQ(connector()->Connect(COINIT_APARTMENTTHREADED), E_FAIL);
  EXPECT_EQ(log_.messages(2), Errors("the configured server 'postgresql://planner:****@host/db' "
                                     "does not match the selected data source"));
}

TEST(RedactServerUrl, UserPassword_Hidden) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql://user:secret@host/db"),
            "postgresql://user:****@host/db");
  EXPECT_EQ(nomzub::RedactServerUrl("postgres://user:secret@host:5432/db?sslmode=require"),
            "postgres://user:****@host:5432/db?sslmode=require");
}

TEST(RedactServerUrl, NoPassword_Unchanged) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql://user@host/db"), "postgresql://user@host/db");
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql:///db?host=/run/pg&port=5432"),
            "postgresql:///db?host=/run/pg&port=5432");
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql://host:5432/db"), "postgresql://host:5432/db");
}

TEST(RedactServerUrl, EmptyPassword_Unchanged) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql://user:@host/db"), "postgresql://user:@host/db");
}

TEST(RedactServerUrl, EmptyText_Empty) { EXPECT_EQ(nomzub::RedactServerUrl(""), ""); }

TEST(RedactServerUrl, AtSignInPassword_HiddenWhole) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql://user:p@ss@host/db"),
            "postgresql://user:****@host/db");
}

TEST(RedactServerUrl, OtherScheme_Hidden) {
  EXPECT_EQ(nomzub::RedactServerUrl("mysql://u:secret@host/db"), "mysql://u:****@host/db");
}

TEST(RedactServerUrl, QueryPassword_Hidden) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql:///db?host=/tmp&password=secret&port=5"),
            "postgresql:///db?host=/tmp&password=****&port=5");
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql:///db?password=secret"),
            "postgresql:///db?password=****");
}

TEST(RedactServerUrl, QueryPasswordEncodedOrCased_Hidden) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql:///db?pass%77ord=secret"),
            "postgresql:///db?pass%77ord=****");
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql:///db?PASSWORD=secret"),
            "postgresql:///db?PASSWORD=****");
}

TEST(RedactServerUrl, QueryPasswordWithAmpersand_HiddenWhole) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql:///db?password=a&b&port=5"),
            "postgresql:///db?password=****&port=5");
}

TEST(RedactServerUrl, UserAndQueryPasswords_BothHidden) {
  EXPECT_EQ(nomzub::RedactServerUrl("postgresql://u:one@h/db?password=two"),
            "postgresql://u:****@h/db?password=****");
}

TEST(RedactServerUrl, KeywordString_Hidden) {
  EXPECT_EQ(nomzub::RedactServerUrl("host=/tmp password=secret dbname=plan"),
            "host=/tmp password=**** dbname=plan");
  EXPECT_EQ(nomzub::RedactServerUrl("password = 'se cr\\'et' dbname=plan"),
            "password = **** dbname=plan");
  EXPECT_EQ(nomzub::RedactServerUrl("dbname=plan password=secret"), "dbname=plan password=****");
}

TEST(RedactServerUrl, KeywordStringWithoutPassword_Unchanged) {
  EXPECT_EQ(nomzub::RedactServerUrl("host=/tmp dbname=plan user=me"),
            "host=/tmp dbname=plan user=me");
}

TEST(RedactServerUrl, Sqlite_Unchanged) {
  EXPECT_EQ(nomzub::RedactServerUrl("sqlite:/data/u:x@y/password=z.db"),
            "sqlite:/data/u:x@y/password=z.db");
  EXPECT_EQ(nomzub::RedactServerUrl("sqlite:Z:\\data\\plan.db"), "sqlite:Z:\\data\\plan.db");
}

TEST_F(ConnectorTest, SetConnector_NoConnectorThenNullPutsRealBack) {
  NOMZUBConnector* real = NOMZUBConnector::Instance();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(nomzub::SetConnector(nomzub::kNoConnector), real);
  EXPECT_EQ(NOMZUBConnector::Instance(), nullptr);
  EXPECT_EQ(nomzub::SetConnector(nullptr), nomzub::kNoConnector);
  EXPECT_EQ(NOMZUBConnector::Instance(), real);
}

TEST_F(ConnectorTest, SetConnector_ReplacementReturnedWhenReplaced) {
  NOMZUBConnector* real = NOMZUBConnector::Instance();
  nomtest::RecordingConnector fake;
  EXPECT_EQ(nomzub::SetConnector(&fake), real);
  EXPECT_EQ(NOMZUBConnector::Instance(), &fake);
  EXPECT_EQ(NOMZUBConnector::Instance()->Cleanup(1), S_OK);
  EXPECT_EQ(fake.calls(), std::vector<std::string>{"Cleanup(1)"});
  EXPECT_EQ(nomzub::SetConnector(nomzub::kNoConnector), &fake);
  EXPECT_EQ(nomzub::SetConnector(real), nomzub::kNoConnector);
  EXPECT_EQ(NOMZUBConnector::Instance(), real);
}

TEST_F(ConnectorTest, SetConnector_PuttingBackWhatItReturnedRestoresNoConnector) {
  NOMZUBConnector* real = NOMZUBConnector::Instance();
  NOMZUBConnector* before = nomzub::SetConnector(nomzub::kNoConnector);
  nomtest::RecordingConnector fake;
  NOMZUBConnector* previous = nomzub::SetConnector(&fake);
  nomzub::SetConnector(previous);
  EXPECT_EQ(NOMZUBConnector::Instance(), nullptr);
  nomzub::SetConnector(before);
  EXPECT_EQ(NOMZUBConnector::Instance(), real);
}

// ---- The host's password sources: --password, --password-file, NOMZUB_PASSWORD ----

class HostPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nomtest::MakeSampleDatabase(dir_.Sub("plan.db"))); }

  // nomsoi connect to the sample as planner with the extra arguments; the exit status.
  int Connect(const std::string& args) {
    int status = nomtest::RunNomsoi("--log-format raw --log '" + dir_.Sub("log") +
                                        "' connect --server 'sqlite:" + dir_.Sub("plan.db") +
                                        "' --login planner --project AssemblyLine " + args,
                                    &out_, &err_);
    EXPECT_NE(status, -1) << err_;
    return status;
  }
  // Writes a password file and returns its path.
  std::string PasswordFile(const std::string& contents) {
    nomtest::WriteFile(dir_.Sub("password"), contents);
    return dir_.Sub("password");
  }

  TempDir dir_;
  ScopedEnvVar no_password_{"NOMZUB_PASSWORD", std::nullopt};
  std::string out_, err_;
};

TEST_F(HostPasswordTest, Password_OptionUsed) {
  EXPECT_EQ(Connect("--password planner"), 0) << err_;
  EXPECT_EQ(out_, "connected to project 'AssemblyLine' on 'sqlite:" + dir_.Sub("plan.db") +
                      "' as 'planner'\n");
}

TEST_F(HostPasswordTest, Password_FileFirstLineUsed) {
  EXPECT_EQ(Connect("--password-file '" + PasswordFile("planner\nsecond line\n") + "'"), 0) << err_;
}

TEST_F(HostPasswordTest, Password_FileCrLfStripped) {
  EXPECT_EQ(Connect("--password-file '" + PasswordFile("planner\r\n") + "'"), 0) << err_;
}

TEST_F(HostPasswordTest, Password_FileWithoutLineEndUsed) {
  EXPECT_EQ(Connect("--password-file '" + PasswordFile("planner") + "'"), 0) << err_;
}

TEST_F(HostPasswordTest, Password_FileKeepsOtherBlanks) {
  EXPECT_EQ(Connect("--password-file '" + PasswordFile("planner \n") + "'"), 1);
}

TEST_F(HostPasswordTest, Password_EnvironmentUsed) {
  ScopedEnvVar password("NOMZUB_PASSWORD", "planner");
  EXPECT_EQ(Connect(""), 0) << err_;
}

TEST_F(HostPasswordTest, Password_OptionWinsOverFileAndEnvironment) {
  ScopedEnvVar password("NOMZUB_PASSWORD", "wrong");
  EXPECT_EQ(Connect("--password planner --password-file '" + PasswordFile("wrong\n") + "'"), 0)
      << err_;
  EXPECT_EQ(Connect("--password wrong --password-file '" + PasswordFile("planner\n") + "'"), 1);
}

TEST_F(HostPasswordTest, Password_OptionWinsOverUnreadableFile) {
  EXPECT_EQ(Connect("--password planner --password-file '" + dir_.Sub("missing") + "'"), 0) << err_;
}

TEST_F(HostPasswordTest, Password_FileWinsOverEnvironment) {
  {
    ScopedEnvVar password("NOMZUB_PASSWORD", "wrong");
    EXPECT_EQ(Connect("--password-file '" + PasswordFile("planner\n") + "'"), 0) << err_;
  }
  ScopedEnvVar password("NOMZUB_PASSWORD", "planner");
  EXPECT_EQ(Connect("--password-file '" + PasswordFile("wrong\n") + "'"), 1);
}

TEST_F(HostPasswordTest, Password_MissingIsUsageErrorNamingTheThreeWays) {
  EXPECT_EQ(Connect(""), 2);
  EXPECT_EQ(err_,
            "a password is required: give --password P, --password-file FILE or the environment "
            "variable NOMZUB_PASSWORD\nRun with --help for more information.\n");
  EXPECT_EQ(out_, "");
  EXPECT_FALSE(nomtest::FileExists(dir_.Sub("log")));
}

TEST_F(HostPasswordTest, Password_UnreadableFileIsUsageError) {
  EXPECT_EQ(Connect("--password-file '" + dir_.Sub("missing") + "'"), 2);
  EXPECT_EQ(err_, "--password-file: '" + dir_.Sub("missing") +
                      "' cannot be read: No such file or directory\nRun with --help for more "
                      "information.\n");
}

TEST_F(HostPasswordTest, Password_DirectoryAsFileIsUsageError) {
  EXPECT_EQ(Connect("--password-file '" + dir_.path() + "'"), 2);
  EXPECT_EQ(err_.rfind("--password-file: '" + dir_.path() + "' cannot be read: ", 0), 0u) << err_;
}

TEST_F(HostPasswordTest, Password_FileLineOver1024BytesRefused) {
  EXPECT_EQ(Connect("--password-file '" + PasswordFile(std::string(1025, 'p') + "\n") + "'"), 2);
  EXPECT_EQ(err_, "--password-file: '" + dir_.Sub("password") +
                      "' holds a first line longer than 1024 bytes (the longest password "
                      "accepted)\nRun with --help for more information.\n");
}

TEST_F(HostPasswordTest, Password_FileLineOf1024BytesRead) {
  EXPECT_EQ(Connect("--password-file '" + PasswordFile(std::string(1024, 'p') + "\r\n") + "'"), 1);
  EXPECT_NE(nomtest::ReadFile(dir_.Sub("log"))
                .find("login refused for 'planner': unknown login or wrong password"),
            std::string::npos);
}

TEST_F(HostPasswordTest, Connect_ServerPasswordHiddenOnStandardErrorAndInLog) {
  const std::string shown =
      "postgresql://planner:****@/planning?host=" + dir_.path() + "&port=5999";
  const std::string server =
      "postgresql://planner:s3cr3t@/planning?host=" + dir_.path() + "&port=5999";
  int status = nomtest::RunNomsoi("--log '" + dir_.Sub("log") + "' connect --server '" + server +
                                      "' --login planner --password planner --project P",
                                  &out_, &err_);
  EXPECT_EQ(status, 1) << err_;
  EXPECT_EQ(err_, "nomsoi connect: not connected to '" + shown +
                      "' (login 'planner', project 'P'); the log says which step failed and "
                      "why\n");
  std::string log = nomtest::ReadFile(dir_.Sub("log"));
  EXPECT_NE(log.find(shown), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

TEST(ObjectFactory, GetObject_NullOutPointer) {
  EXPECT_EQ(NOMZUBObjectFactory::Instance()->GetObject("X", nullptr), E_POINTER);
}

TEST(ObjectFactory, GetObject_UnknownLeavesPointerNull) {
  nomzub::ClearObjects();
  NOMIZUBObject* object = nullptr;
  EXPECT_EQ(NOMZUBObjectFactory::Instance()->GetObject("X", &object), S_FALSE);
  EXPECT_EQ(object, nullptr);
}

TEST(ObjectFactory, RegisterObject_RenamesInPlace) {
  nomzub::ClearObjects();
  nomzub::RegisterObject("X", "first");
  NOMIZUBObject* object = nullptr;
  ASSERT_EQ(NOMZUBObjectFactory::Instance()->GetObject("X", &object), S_OK);
  nomzub::RegisterObject("X", "second");
  NOMIZUBObject* again = nullptr;
  ASSERT_EQ(NOMZUBObjectFactory::Instance()->GetObject("X", &again), S_OK);
  EXPECT_EQ(again, object);
  EXPECT_EQ(object->GetName(), "second");
  nomzub::ClearObjects();
}

TEST(ObjectFactory, SetObjectFactory_NoFactoryThenNullPutsRealBack) {
  NOMZUBObjectFactory* real = NOMZUBObjectFactory::Instance();
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(nomzub::SetObjectFactory(nomzub::kNoObjectFactory), real);
  EXPECT_EQ(NOMZUBObjectFactory::Instance(), nullptr);
  EXPECT_EQ(nomzub::SetObjectFactory(nullptr), nomzub::kNoObjectFactory);
  EXPECT_EQ(NOMZUBObjectFactory::Instance(), real);
}

TEST(ObjectFactory, SetObjectFactory_ReplacementReturnedWhenReplaced) {
  NOMZUBObjectFactory* real = NOMZUBObjectFactory::Instance();
  nomtest::FakeObjectFactory fake;
  fake.Add("X", "fake");
  EXPECT_EQ(nomzub::SetObjectFactory(&fake), real);
  NOMIZUBObject* object = nullptr;
  ASSERT_EQ(NOMZUBObjectFactory::Instance()->GetObject("X", &object), S_OK);
  EXPECT_EQ(object->GetName(), "fake");
  EXPECT_EQ(nomzub::SetObjectFactory(nullptr), &fake);
  EXPECT_EQ(NOMZUBObjectFactory::Instance(), real);
}

}  // namespace
