// A local mailbox of n small messages with its summary built, for the
// folder and pane tests. Message ids name the file, so messages copied
// between two such folders stay told apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"

// The summary of the mailbox file at path, built afresh from the file.
inline void BuildMailboxSummary(const std::string& path) {
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(path.c_str(), true, &db, false), MsgErrSummaryCreated);
  ParseMailboxState parser(path.c_str());
  parser.SetSummary(db);
  ASSERT_EQ(parser.BeginOpenFolder(), kMsgParseContinue);
  while (parser.ParseMoreFolder() == kMsgParseContinue) {
  }
  parser.CloseFolder();
  db->Close(true);
}

inline void MakeMailbox(const std::string& path, int n) {
  std::string text;
  for (int i = 0; i < n; ++i)
    text += "From - Mon Jan  2 10:00:0" + std::to_string(i) + " 2006\nSubject: m" + std::to_string(i) +
            "\nMessage-ID: <m" + std::to_string(i) + "@" + path.substr(path.rfind('/') + 1) +
            ">\nX-Vellumo-Status: 0000\n\nbody " + std::to_string(i) + "\n\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
  BuildMailboxSummary(path);
}
