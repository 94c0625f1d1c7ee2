// Moves between local folders killed at random moments: the source keeps
// every message whole (only status digits change in place), the
// destination holds whole copies and at most one cut-off last message, and
// both summaries then open valid or are found out of date and rebuild.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/store/folderinfo.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgregistry.h"
#include "objdb/neoapp.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

MsgError Rebuild(const std::string& path) {
  MailDB* db = nullptr;
  MsgError r = MailDB::OpenSummary(path.c_str(), true, &db, false);
  if (r == MsgErrSummaryOutOfDate) r = MailDB::RecreateSummary(path.c_str(), &db);
  if (r == MsgErrSummaryCreated || (r == 0 && db && db->GetFolderInfoRecord()->MessageCount() == 0)) {
    ParseMailboxState parser(path.c_str());
    parser.SetSummary(db);
    if (parser.BeginOpenFolder() == kMsgParseContinue)
      while (parser.ParseMoreFolder() == kMsgParseContinue) {
      }
    parser.CloseFolder();
    r = 0;
  }
  if (db) db->Close(true);
  return r;
}

std::string Normalized(const std::string& text) {
  return std::regex_replace(text, std::regex("X-Vellumo-Status: [0-9a-f]{4}"), "X-Vellumo-Status: ....");
}

TEST(FolderKill, MovesSurviveKills) {
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  std::mt19937 rng(20261227);
  for (int round = 0; round < 20; ++round) {
    cvtest::TempDir tmp("kill");
    const std::string dir = tmp / "Mail";
    mkdir(dir.c_str(), 0700);
    std::string text;
    std::vector<std::string> messages;
    for (int i = 0; i < 40; ++i) {
      std::string m = "From - Mon Jan  2 10:00:00 2006\nSubject: n" + std::to_string(i) + "\nMessage-ID: <k" +
                      std::to_string(i) + "@x>\nX-Vellumo-Status: 0000\n\n" + std::string(3000 + i * 37, 'a' + i % 26) +
                      "\n\n";
      messages.push_back(m);
      text += m;
    }
    WriteFile(dir + "/Inbox", text);
    WriteFile(dir + "/Archive", "");
    ASSERT_EQ(Rebuild(dir + "/Inbox"), 0u);
    ASSERT_EQ(Rebuild(dir + "/Archive"), 0u);
    MessageDB::CloseAll();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
      auto* inbox = root->ChildByName("Inbox")->AsMailFolder();
      auto* archive = root->ChildByName("Archive")->AsMailFolder();
      MailDB* db = nullptr;
      XPUint32Array keys;
      if (MailDB::OpenSummary(inbox->Path(), false, &db, false) == 0) {
        db->ListAllKeys(&keys);
        db->Close(false);
      }
      MSG_CopyMessagesNow(inbox, archive, keys, true, nullptr);
      _exit(0);
    }
    // Half the kills land in the copy, half in the commits and the status
    // rewrites of the source that follow it.
    usleep(static_cast<useconds_t>(rng() % (round % 2 ? 2500 : 8000)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    // The source is the same text but for status digits.
    EXPECT_EQ(Normalized(ReadFile(dir + "/Inbox")), Normalized(text)) << round;
    // The destination: whole messages in order, then at most a cut one.
    const std::string archive = Normalized(ReadFile(dir + "/Archive"));
    size_t at = 0, i = 0;
    while (i < messages.size() &&
           archive.compare(at, std::string::npos, Normalized(messages[i]), 0, messages[i].size()) >= 0 &&
           archive.substr(at, messages[i].size()) == Normalized(messages[i])) {
      at += messages[i].size();
      ++i;
    }
    if (at < archive.size() && i < messages.size())
      EXPECT_EQ(archive.substr(at), Normalized(messages[i]).substr(0, archive.size() - at)) << round;
    else EXPECT_EQ(at, archive.size()) << round;
    RecordProperty("round" + std::to_string(round), static_cast<int>(i));
    EXPECT_EQ(Rebuild(dir + "/Inbox"), 0u) << round;
    EXPECT_EQ(Rebuild(dir + "/Archive"), 0u) << round;
    MessageDB::CloseAll();
  }
}

}  // namespace
