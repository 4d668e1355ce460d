// The configuration API an embedding program uses (NOMSOIHost.h): process settings refused with
// a reason and left as they were, inputs checked before the module runs, and the safe run with
// its outcome, its verbosity and its preflight, driven through the public header alone.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "NOMSOIHost.h"
#include "NOMSOIUtility.h"
#include "services/NOMZUBLog.h"
#include "services/NOMZUBVGXGen.h"
#include "support/driver_package.h"
#include "support/packngo_support.h"
#include "support/test_support.h"

namespace {

using nomtest::AssemblyDocument;
using nomtest::ReadFile;
using nomtest::WriteFile;

class HostApi : public ::testing::Test {
 protected:
  HostApi() {
    WriteFile(dir_.Sub("lib/A.vgxXml"), AssemblyDocument({"B.vgxXml"}));
    WriteFile(dir_.Sub("lib/A.vgxGeom"), "glb:A");
    WriteFile(dir_.Sub("lib/B.vgxXml"), AssemblyDocument({}));
    WriteFile(dir_.Sub("lib/B.vgxGeom"), "glb:B");
    WriteFile(dir_.Sub("pkg/SOI.vgxXml"),
              nomtest::MainDocument({{"ProductList", {"..\\lib\\A.vgxXml"}}}));
  }
  ~HostApi() override {
    nomsoi::SetVerbosity(nomsoi::Verbosity::kNormal);
    nomzub::ResetLogConfiguration();
    nomzub::ClearPackage();
  }

  // Packs pkg/SOI.vgxXml into out_rel with the log in the temporary directory; keeps standard
  // error in stderr_.
  nomsoi::RunResult Pack(const std::string& out_rel) {
    EXPECT_EQ("", nomsoi::ConfigureLog(dir_.Sub("log"), nomsoi::LogFormat::kRaw));
    testing::internal::CaptureStderr();
    nomsoi::RunResult result =
        nomsoi::RunModuleSafely(nomsoi::PackRun(dir_.Sub("pkg/SOI.vgxXml"), "", dir_.Sub(out_rel)),
                                nomsoi::SafetyOptions{});
    stderr_ = testing::internal::GetCapturedStderr();
    return result;
  }

  nomtest::TempDir dir_;
  std::string stderr_;
};

TEST_F(HostApi, LibraryVersion_IsTheProjectVersion) {
  EXPECT_STREQ(NOM_PROJECT_VERSION, nomsoi::LibraryVersion());
}

TEST_F(HostApi, ParseLogFormat_KnownNames_SetFormat) {
  nomsoi::LogFormat format = nomsoi::LogFormat::kText;
  EXPECT_TRUE(nomsoi::ParseLogFormat("jsonl", &format));
  EXPECT_EQ(nomsoi::LogFormat::kJsonl, format);
  EXPECT_TRUE(nomsoi::ParseLogFormat("raw", &format));
  EXPECT_EQ(nomsoi::LogFormat::kRaw, format);
}

TEST_F(HostApi, ParseLogFormat_UnknownName_FalseFormatUnchanged) {
  nomsoi::LogFormat format = nomsoi::LogFormat::kRaw;
  EXPECT_FALSE(nomsoi::ParseLogFormat("JSON", &format));
  EXPECT_EQ(nomsoi::LogFormat::kRaw, format);
}

TEST_F(HostApi, ConfigureLog_UnwritableFile_SaysWhy) {
  const std::string target = dir_.Sub("no/such/dir/log");
  EXPECT_EQ("cannot open '" + target + "' for appending (expected a writable file)",
            nomsoi::ConfigureLog(target, nomsoi::LogFormat::kText));
}

TEST_F(HostApi, ConfigureLog_File_ReceivesRecordsInFormat) {
  ASSERT_EQ("", nomsoi::ConfigureLog(dir_.Sub("log"), nomsoi::LogFormat::kRaw));
  nomzub::LogServiceError("a cause");
  ASSERT_TRUE(nomsoi::FlushLog());
  EXPECT_EQ("2\t****** ERROR:\t a cause\n", ReadFile(dir_.Sub("log")));
}

TEST_F(HostApi, SetCodePage_Unknown_SaysWhich) {
  EXPECT_EQ(
      "12345 is not supported (expected 65001, 1252, 932, 936, 949, 950 or another single-byte "
      "code page that iconv knows)",
      nomsoi::SetCodePage(12345));
}

TEST_F(HostApi, SetCodePage_Utf8_Accepted) { EXPECT_EQ("", nomsoi::SetCodePage(65001)); }

TEST_F(HostApi, MapDrive_NotALetter_Refused) {
  EXPECT_EQ("expected a drive letter, got '1'", nomsoi::MapDrive('1', dir_.Sub("")));
}

TEST_F(HostApi, MapDrive_MissingDirectory_Refused) {
  EXPECT_EQ("'" + dir_.Sub("none") + "' is not a directory",
            nomsoi::MapDrive('Q', dir_.Sub("none")));
}

TEST_F(HostApi, MapDrive_Directory_PathsMapUnderIt) {
  ASSERT_EQ("", nomsoi::MapDrive('q', dir_.Sub("lib")));
  EXPECT_EQ(dir_.Sub("lib/A.vgxXml"), nomsoi::NativePath("Q:\\A.vgxXml"));
}

TEST_F(HostApi, MapShare_NotAShare_Refused) {
  EXPECT_EQ("expected \\\\SERVER\\SHARE (a network share), got '\\\\srv'",
            nomsoi::MapShare("\\\\srv", dir_.Sub("lib")));
}

TEST_F(HostApi, MapShare_Share_PathsMapUnderIt) {
  ASSERT_EQ("", nomsoi::MapShare("//apisrv/pub", dir_.Sub("lib")));
  EXPECT_EQ(dir_.Sub("lib/B.vgxXml"), nomsoi::NativePath("\\\\apisrv\\pub\\B.vgxXml"));
}

TEST_F(HostApi, OutputDirectoryProblem_File_Refused) {
  EXPECT_EQ("'" + dir_.Sub("lib/A.vgxGeom") + "' exists and is not a directory",
            nomsoi::OutputDirectoryProblem(dir_.Sub("lib/A.vgxGeom")));
}

TEST_F(HostApi, OutputDirectoryProblem_Missing_AcceptedNothingCreated) {
  EXPECT_EQ("", nomsoi::OutputDirectoryProblem(dir_.Sub("new/out")));
  EXPECT_FALSE(nomtest::FileExists(dir_.Sub("new")));
}

TEST_F(HostApi, XmlDocumentProblem_Missing_SaysSo) {
  EXPECT_EQ("does not exist (expected an XML document)",
            nomsoi::XmlDocumentProblem(dir_.Sub("pkg/none.vgxXml")));
}

TEST_F(HostApi, XmlDocumentProblem_Document_Accepted) {
  EXPECT_EQ("", nomsoi::XmlDocumentProblem(dir_.Sub("pkg/SOI.vgxXml")));
}

TEST_F(HostApi, GeneratorOptionProblem_Unknown_ListsKnown) {
  const std::string problem = nomsoi::GeneratorOptionProblem("no-such-option");
  EXPECT_EQ(0u, problem.find("'no-such-option' ")) << problem;
  EXPECT_NE(std::string::npos, problem.find("(known: ")) << problem;
}

TEST_F(HostApi, RedactedServer_HidesPassword) {
  const std::string shown = nomsoi::RedactedServer("postgresql://u:secret@host/db");
  EXPECT_EQ(std::string::npos, shown.find("secret")) << shown;
}

TEST_F(HostApi, RunPreflight_Package_PlansEveryCopy) {
  nomsoi::PreflightOptions options;
  options.main_path = dir_.Sub("pkg/SOI.vgxXml");
  options.soi_directory = dir_.Sub("out");
  const nomsoi::PreflightResult plan = nomsoi::RunPreflight(options);
  ASSERT_FALSE(plan.Refused());
  std::vector<std::string> planned;
  for (const nomsoi::PlannedItem& item : plan.items) {
    EXPECT_TRUE(item.present) << item.source;
    planned.push_back(std::string(nomsoi::ItemKindName(item.kind)) + " " +
                      ReadFile(nomsoi::NativePath(item.source)).substr(0, 5));
  }
  EXPECT_EQ(2u, plan.depth);
  EXPECT_EQ(4u, planned.size());
  EXPECT_EQ("geometry glb:A", planned.size() > 1 ? planned[1] : "");
  EXPECT_EQ("geometry glb:B", planned.size() > 3 ? planned[3] : "");
}

TEST_F(HostApi, RunModuleSafely_PackRun_CopiesEverythingStatus0) {
  const nomsoi::RunResult result = Pack("out");
  EXPECT_EQ(nomsoi::kExitOk, result.status) << stderr_;
  EXPECT_EQ(2u, result.outcome.documents);
  EXPECT_EQ(2u, result.outcome.geometry);
  EXPECT_TRUE(result.outcome.missing.empty());
  // B names nothing to rewrite: the module's result is that of its last rewrite, a failure, while
  // the package is complete.
  EXPECT_TRUE(result.has_module_result);
  EXPECT_EQ(nomsoi::E_FAIL, result.module_result);
  EXPECT_EQ("glb:B", ReadFile(dir_.Sub("out/B.vgxGeom")));
  EXPECT_NE(std::string::npos, stderr_.find("nomsoi pack: 2 documents, 2 geometry files"))
      << stderr_;
}

TEST_F(HostApi, RunModuleSafely_MissingGeometry_Status3ListsIt) {
  std::remove(dir_.Sub("lib/B.vgxGeom").c_str());
  const nomsoi::RunResult result = Pack("out");
  EXPECT_EQ(nomsoi::kExitMissing, result.status);
  ASSERT_EQ(1u, result.outcome.missing.size());
  EXPECT_EQ("geometry", result.outcome.missing[0].kind);
}

TEST_F(HostApi, RunModuleSafely_QuietSuccess_SaysNothing) {
  nomsoi::SetVerbosity(nomsoi::Verbosity::kQuiet);
  const nomsoi::RunResult result = Pack("out");
  EXPECT_EQ(nomsoi::kExitOk, result.status);
  EXPECT_EQ("", stderr_);
}

TEST_F(HostApi, RunModuleSafely_QuietMissing_StillSummarised) {
  std::remove(dir_.Sub("lib/B.vgxGeom").c_str());
  nomsoi::SetVerbosity(nomsoi::Verbosity::kQuiet);
  EXPECT_EQ(nomsoi::kExitMissing, Pack("out").status);
  EXPECT_NE(std::string::npos, stderr_.find("  missing geometry '")) << stderr_;
}

TEST_F(HostApi, RunModuleSafely_RefusedPackage_Status2NothingWritten) {
  WriteFile(dir_.Sub("lib/B.vgxXml"), AssemblyDocument({"A.vgxXml"}));  // a cycle
  const nomsoi::RunResult result = Pack("out");
  EXPECT_EQ(nomsoi::kExitUsage, result.status);
  EXPECT_NE(std::string::npos, stderr_.find("nomsoi pack: refused: ")) << stderr_;
  EXPECT_FALSE(nomtest::FileExists(dir_.Sub("out")));
}

TEST_F(HostApi, SetVerbosity_Verbose_ServiceRecordsEchoedBesideFile) {
  ASSERT_EQ("", nomsoi::ConfigureLog(dir_.Sub("log"), nomsoi::LogFormat::kRaw));
  nomsoi::SetVerbosity(nomsoi::Verbosity::kVerbose);
  EXPECT_EQ(nomsoi::Verbosity::kVerbose, nomsoi::CurrentVerbosity());
  testing::internal::CaptureStderr();
  nomzub::LogServiceError("service cause");
  nomzub::WriteToConfiguredLog("module line", 0);
  nomsoi::FlushLog();
  const std::string echoed = testing::internal::GetCapturedStderr();
  EXPECT_EQ("2\t****** ERROR:\t service cause\n", echoed);
  EXPECT_EQ("2\t****** ERROR:\t service cause\n0\tmodule line\n", ReadFile(dir_.Sub("log")));
}

}  // namespace
