// The mailbox parser on outside bytes: a file parsed into a new summary,
// then every record read back, and the same bytes through the outgoing
// writer. Nothing may crash; the summary must close.
#include <cstdint>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "tests/fuzz/mail/fuzzcommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mailfuzz::SetUp();
  const std::string mbox = mailfuzz::Dir() + "/box";
  const std::string summary = mailfuzz::Dir() + "/.box.summary";
  unlink(summary.c_str());
  mailfuzz::WriteFile(mbox, data, size);
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(mbox.c_str(), true, &db, false) == MsgErrSummaryCreated && db) {
    ParseMailboxState parser(mbox.c_str());
    parser.SetSummary(db);
    parser.SetQuiet(true);
    if (parser.BeginOpenFolder() == kMsgParseContinue)
      while (parser.ParseMoreFolder() == kMsgParseContinue) {
      }
    parser.CloseFolder();
    if (parser.Done()) {
      HeaderWalk* walk = nullptr;
      NeoMessageHdr* h = nullptr;
      MsgError r = db->BeginHeaderWalk(&walk, &h);
      while (r == 0) {
        FullMessageLine line;
        h->FillFullLine(&line, db->Database());
        h->release();
        r = db->NextHeader(walk, &h);
      }
      MessageDB::EndHeaderWalk(walk);
      db->Close(true);
    }
  }
  const std::string out = mailfuzz::Dir() + "/out";
  FILE* f = fopen(out.c_str(), "wb");
  ParseOutgoingMessage writer;
  writer.SetOutFile(f);
  writer.StartNewEnvelope("From - x\n", 9);
  writer.ParseBlock(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  writer.FlushLastLine();
  writer.FinishMessage();
  if (f) fclose(f);
  return 0;
}
