// The planning database: schema creation and upgrade, refusal of databases this build must not
// touch, the sample and synthetic projects, account hashes. Runs on SQLite files; the same on a
// PostgreSQL server is in postgres_test.cpp.
#include <gtest/gtest.h>

#include "NOMZUBProxy/planning_admin.h"
#include "support/test_support.h"

namespace {

using nomtest::LogCapture;
using nomtest::ReadFile;
using nomtest::TempDir;
using Rows = std::vector<std::vector<std::string>>;

constexpr char kError[] = "****** ERROR:\t ";

class PlanningDbTest : public ::testing::Test {
 protected:
  std::string Url() const { return "sqlite:" + dir_.Sub("plan.db"); }
  // The single value a query returns; "" when it fails.
  std::string Value(const std::string& sql) {
    Rows rows;
    if (nomzub::RunPlanningSql(Url(), sql, &rows) != S_OK || rows.size() != 1) return "";
    return rows[0][0];
  }
  TempDir dir_;
  LogCapture log_;
};

TEST_F(PlanningDbTest, Init_CreatesSchemaAtCurrentVersion) {
  ASSERT_EQ(nomzub::InitPlanningDatabase(Url()), S_OK);
  EXPECT_EQ(Value("SELECT version FROM schema_version"), "2");
  EXPECT_EQ(nomzub::PlanningSchemaVersion(), 2);
  EXPECT_EQ(Value("SELECT count(*) FROM sqlite_master WHERE type = 'table'"), "10");
  EXPECT_TRUE(log_.messages(2).empty());
}

TEST_F(PlanningDbTest, Init_SecondRunChangesNothing) {
  ASSERT_EQ(nomzub::LoadSamplePlanningData(Url()), S_OK);
  ASSERT_EQ(nomzub::InitPlanningDatabase(Url()), S_OK);
  EXPECT_EQ(Value("SELECT version FROM schema_version"), "2");
  EXPECT_EQ(Value("SELECT count(*) FROM products"), "20");
}

TEST_F(PlanningDbTest, Init_UpgradesVersion1) {
  ASSERT_EQ(nomzub::MigratePlanningDatabase(Url(), 1), S_OK);
  ASSERT_EQ(Value("SELECT version FROM schema_version"), "1");
  ASSERT_EQ(Value("SELECT count(*) FROM sqlite_master WHERE name = 'states'"), "0");
  ASSERT_EQ(nomzub::RunPlanningSql(Url(), "INSERT INTO projects VALUES ('Old', 'kept')", nullptr),
            S_OK);
  ASSERT_EQ(nomzub::InitPlanningDatabase(Url()), S_OK);
  EXPECT_EQ(Value("SELECT version FROM schema_version"), "2");
  EXPECT_EQ(Value("SELECT count(*) FROM sqlite_master WHERE name IN ('states', 'sim_positions')"),
            "2");
  EXPECT_EQ(Value("SELECT description FROM projects WHERE name = 'Old'"), "kept");
}

TEST_F(PlanningDbTest, Migrate_UnknownVersionRefused) {
  EXPECT_EQ(nomzub::MigratePlanningDatabase(Url(), 3), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            std::vector<std::string>{std::string(kError) +
                                     "no schema version 3 (this build knows 1 to 2)"});
  EXPECT_FALSE(nomtest::FileExists(dir_.Sub("plan.db")));
}

TEST_F(PlanningDbTest, Init_NewerVersionRefusedUntouched) {
  ASSERT_EQ(nomzub::MigratePlanningDatabase(Url(), 1), S_OK);
  ASSERT_EQ(nomzub::RunPlanningSql(Url(), "UPDATE schema_version SET version = 99", nullptr), S_OK);
  std::string before = ReadFile(dir_.Sub("plan.db"));
  log_.clear();
  EXPECT_EQ(nomzub::InitPlanningDatabase(Url()), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            std::vector<std::string>{std::string(kError) + "planning database " + Url() +
                                     " refused: its schema version 99 is "
                                     "newer than this build's 2"});
  EXPECT_EQ(ReadFile(dir_.Sub("plan.db")), before);
}

TEST_F(PlanningDbTest, Sample_NewerVersionRefusedUntouched) {
  ASSERT_EQ(nomzub::InitPlanningDatabase(Url()), S_OK);
  ASSERT_EQ(nomzub::RunPlanningSql(Url(), "UPDATE schema_version SET version = 3", nullptr), S_OK);
  std::string before = ReadFile(dir_.Sub("plan.db"));
  log_.clear();
  EXPECT_EQ(nomzub::LoadSamplePlanningData(Url()), E_FAIL);
  ASSERT_EQ(log_.messages(2).size(), 1u);
  EXPECT_NE(log_.messages(2)[0].find("its schema version 3 is newer than this build's 2"),
            std::string::npos);
  EXPECT_EQ(ReadFile(dir_.Sub("plan.db")), before);
}

TEST_F(PlanningDbTest, Init_CorruptFileRefusedUntouched) {
  std::string garbage(4096, '\x5a');
  nomtest::WriteFile(dir_.Sub("plan.db"), garbage);
  EXPECT_EQ(nomzub::InitPlanningDatabase(Url()), E_FAIL);
  EXPECT_EQ(log_.messages(2), std::vector<std::string>{std::string(kError) + "planning database " +
                                                       Url() + " refused: file is not a database"});
  EXPECT_EQ(ReadFile(dir_.Sub("plan.db")), garbage);
  EXPECT_EQ(nomtest::ListDir(dir_.path()), std::vector<std::string>{"plan.db"});
}

TEST_F(PlanningDbTest, Init_ForeignDatabaseRefused) {
  ASSERT_EQ(nomzub::RunPlanningSql(Url(), "CREATE TABLE invoices (id INTEGER)", nullptr), S_OK);
  EXPECT_EQ(nomzub::InitPlanningDatabase(Url()), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            std::vector<std::string>{std::string(kError) + "planning database " + Url() +
                                     " refused: it holds tables but no schema_version table"});
  Rows rows;
  ASSERT_EQ(nomzub::RunPlanningSql(Url(), "SELECT name FROM sqlite_master", &rows), S_OK);
  EXPECT_EQ(rows, (Rows{{"invoices"}}));
}

TEST_F(PlanningDbTest, Init_MissingDirectoryFails) {
  std::string url = "sqlite:" + dir_.Sub("no/such/dir/plan.db");
  EXPECT_EQ(nomzub::InitPlanningDatabase(url), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            std::vector<std::string>{std::string(kError) + "cannot open planning database " + url +
                                     ": unable to open database file"});
}

TEST_F(PlanningDbTest, Init_UnsupportedUrlFails) {
  EXPECT_EQ(nomzub::InitPlanningDatabase("mysql://u:secret@host/db"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            std::vector<std::string>{std::string(kError) +
                                     "unsupported planning server URL 'mysql://u:****@host/db': "
                                     "expected sqlite:PATH or postgresql://..."});
}

TEST_F(PlanningDbTest, Init_KeywordStringPasswordHidden) {
  EXPECT_EQ(nomzub::InitPlanningDatabase("host=/tmp password=secret dbname=plan"), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            std::vector<std::string>{std::string(kError) +
                                     "unsupported planning server URL 'host=/tmp password=**** "
                                     "dbname=plan': expected sqlite:PATH or postgresql://..."});
}

TEST_F(PlanningDbTest, Init_UndecodableUrlPasswordHidden) {
  EXPECT_EQ(nomzub::InitPlanningDatabase("postgresql://u:s3cr3t%zz@/plan?host=/nonexistent"),
            E_FAIL);
  ASSERT_EQ(log_.messages(2).size(), 1u);
  EXPECT_EQ(log_.messages(2)[0].find("s3cr3t"), std::string::npos) << log_.messages(2)[0];
  EXPECT_NE(log_.messages(2)[0].find("postgresql://u:****@/plan"), std::string::npos);
}

TEST_F(PlanningDbTest, Init_ModulePathAccepted) {
  ASSERT_EQ(nomzub::InitPlanningDatabase("sqlite:" + nomtest::ZPath(dir_.Sub("plan.db"))), S_OK);
  EXPECT_EQ(Value("SELECT version FROM schema_version"), "2");
}

TEST_F(PlanningDbTest, Sample_HoldsTheAssemblyLine) {
  ASSERT_EQ(nomzub::LoadSamplePlanningData(Url()), S_OK);
  EXPECT_EQ(Value("SELECT count(*) FROM projects"), "1");
  EXPECT_EQ(Value("SELECT name FROM projects"), nomzub::kSampleProject);
  EXPECT_EQ(Value("SELECT count(*) FROM products"), "20");
  EXPECT_EQ(Value("SELECT count(*) FROM products WHERE kind = 'resource'"), "3");
  EXPECT_EQ(Value("SELECT count(*) FROM products WHERE kind = 'manufactured'"), "1");
  EXPECT_EQ(Value("SELECT count(*) FROM products WHERE kind = 'context'"), "1");
  EXPECT_EQ(Value("SELECT count(*) FROM instances WHERE product = 'P-BOLT'"), "4");
  EXPECT_EQ(Value("SELECT count(*) FROM instances WHERE parent IS NULL"), "6");
  EXPECT_EQ(Value("SELECT count(*) FROM operations"), "6");
  EXPECT_EQ(Value("SELECT count(*) FROM process_idents"), "10");
  EXPECT_EQ(Value("SELECT count(*) FROM states"), "11");
  EXPECT_EQ(Value("SELECT count(*) FROM sim_positions"), "6");
  EXPECT_EQ(Value("SELECT login FROM accounts"), nomzub::kSampleLogin);
}

TEST_F(PlanningDbTest, Sample_SecondLoadReplacesTheFirst) {
  ASSERT_EQ(nomzub::LoadSamplePlanningData(Url()), S_OK);
  ASSERT_EQ(nomzub::LoadSamplePlanningData(Url()), S_OK);
  EXPECT_EQ(Value("SELECT count(*) FROM products"), "20");
  EXPECT_EQ(Value("SELECT count(*) FROM instances"), "39");
  EXPECT_EQ(Value("SELECT count(*) FROM accounts"), "1");
}

TEST_F(PlanningDbTest, Sample_KeepsOtherProjects) {
  ASSERT_EQ(nomzub::LoadSyntheticPlanningData(Url(), "Synthetic", 10), S_OK);
  ASSERT_EQ(nomzub::LoadSamplePlanningData(Url()), S_OK);
  EXPECT_EQ(Value("SELECT count(*) FROM products WHERE project = 'Synthetic'"), "10");
}

TEST_F(PlanningDbTest, Synthetic_HasTheRequestedProductCount) {
  ASSERT_EQ(nomzub::LoadSyntheticPlanningData(Url(), "Big", 1000), S_OK);
  EXPECT_EQ(Value("SELECT count(*) FROM products WHERE project = 'Big'"), "1000");
  EXPECT_EQ(Value("SELECT count(*) FROM products WHERE oid LIKE 'S-CELL-%'"), "10");
  EXPECT_EQ(Value("SELECT count(*) FROM instances WHERE product = 'S-BOLT'"), "40");
}

TEST_F(PlanningDbTest, Synthetic_TooSmallRefused) {
  EXPECT_EQ(nomzub::LoadSyntheticPlanningData(Url(), "Tiny", 3), E_FAIL);
  EXPECT_EQ(log_.messages(2),
            std::vector<std::string>{std::string(kError) +
                                     "a synthetic project needs a name and at least 4 products"});
}

TEST_F(PlanningDbTest, RunSql_ErrorLogged) {
  ASSERT_EQ(nomzub::InitPlanningDatabase(Url()), S_OK);
  EXPECT_EQ(nomzub::RunPlanningSql(Url(), "SELECT id FROM nowhere", nullptr), E_FAIL);
  EXPECT_EQ(log_.messages(2), std::vector<std::string>{std::string(kError) + "SQL failed on " +
                                                       Url() + ": no such table: nowhere"});
}

// RFC 7914 section 11 test vectors of PBKDF2-HMAC-SHA-256, cut to 32 bytes.
TEST(PlanningDbHash, Hash_MatchesPbkdf2Vectors) {
  EXPECT_EQ(nomzub::HashPlanningPassword("passwd", "salt", 1),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
  EXPECT_EQ(nomzub::HashPlanningPassword("password", "salt", 1),
            "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  EXPECT_EQ(nomzub::HashPlanningPassword("password", "salt", 4096),
            "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
}

TEST(PlanningDbHash, Hash_NoRoundsGivesNoHash) {
  EXPECT_EQ(nomzub::HashPlanningPassword("password", "salt", 0), "");
}

TEST(PlanningDbHash, Hash_RoundsCounted) {
  uint64_t before = nomzub::PlanningHashIterationsRun();
  nomzub::HashPlanningPassword("password", "salt", 1000);
  EXPECT_EQ(nomzub::PlanningHashIterationsRun() - before, 1000u);
}

TEST(PlanningDbHash, Hash_LongKeyIsHashedFirst) {
  // A password longer than the 64-byte HMAC block is first reduced by SHA-256.
  EXPECT_EQ(nomzub::HashPlanningPassword(std::string(100, 'k'), "salt", 1).size(), 64u);
  EXPECT_NE(nomzub::HashPlanningPassword(std::string(100, 'k'), "salt", 1),
            nomzub::HashPlanningPassword(std::string(99, 'k'), "salt", 1));
}

TEST_F(PlanningDbTest, Account_StoresSaltedHash) {
  ASSERT_EQ(nomzub::AddPlanningAccount(Url(), "alice", "wonder"), S_OK);
  ASSERT_EQ(nomzub::AddPlanningAccount(Url(), "bob", "wonder"), S_OK);
  Rows rows;
  ASSERT_EQ(
      nomzub::RunPlanningSql(
          Url(), "SELECT salt, iterations, password_hash FROM accounts ORDER BY login", &rows),
      S_OK);
  ASSERT_EQ(rows.size(), 2u);
  const int iterations = nomzub::PlanningPasswordIterations();
  EXPECT_GE(iterations, 600000);
  for (const auto& row : rows) {
    EXPECT_EQ(row[0].size(), 32u);
    EXPECT_EQ(row[1], std::to_string(iterations));
    EXPECT_EQ(row[2], nomzub::HashPlanningPassword("wonder", row[0], iterations));
  }
  EXPECT_NE(rows[0][0], rows[1][0]);
  EXPECT_NE(rows[0][2], rows[1][2]);
}

TEST_F(PlanningDbTest, Account_PasswordOver1024BytesRefusedUnhashed) {
  ASSERT_EQ(nomzub::InitPlanningDatabase(Url()), S_OK);
  uint64_t before = nomzub::PlanningHashIterationsRun();
  EXPECT_EQ(nomzub::AddPlanningAccount(Url(), "alice", std::string(1025, 'w')), E_FAIL);
  EXPECT_EQ(
      log_.messages(2),
      std::vector<std::string>{std::string(kError) + "cannot write to planning database " + Url() +
                               ": the password of account 'alice' is longer than 1024 "
                               "bytes (the limit)"});
  EXPECT_EQ(nomzub::PlanningHashIterationsRun(), before);
  EXPECT_EQ(Value("SELECT count(*) FROM accounts"), "0");
}

TEST_F(PlanningDbTest, Sample_HashesOnePasswordPerLoad) {
  uint64_t before = nomzub::PlanningHashIterationsRun();
  ASSERT_EQ(nomzub::LoadSamplePlanningData(Url()), S_OK);
  EXPECT_EQ(nomzub::PlanningHashIterationsRun() - before,
            static_cast<uint64_t>(nomzub::PlanningPasswordIterations()));
}

}  // namespace
