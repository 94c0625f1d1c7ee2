// The summary reader on damaged files: a valid summary of a small mailbox,
// with a queued offline operation and an offline body that runs into a
// chunk record, is made once; each input names byte changes (offset and
// value pairs) to apply to a copy, which is then opened, walked and read.
// A damaged file must end as out of date or open and read without a crash.
#include <cstdint>
#include <vector>

#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/offlineop.h"
#include "mail/store/threadhdr.h"
#include "objdb/neoblob.h"
#include "objdb/neoclass.h"
#include "tests/fuzz/mail/fuzzcommon.h"

namespace {
std::vector<uint8_t> gPristine;

void MakePristine() {
  const std::string mbox = mailfuzz::Dir() + "/seed";
  const char text[] =
      "From - Mon Jan  2 10:00:00 2006\nFrom: Ann <a@x>\nTo: b@y, c@z\nSubject: One\nMessage-ID: <1@x>\n\nbody\n"
      "From - Mon Jan  2 10:00:01 2006\nFrom: Bob <b@y>\nSubject: Re: One\nReferences: <1@x>\n"
      "X-Vellumo-Status: 0001\n\nreply\n";
  mailfuzz::WriteFile(mbox, text, sizeof text - 1);
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(mbox.c_str(), true, &db, false) != MsgErrSummaryCreated || !db) return;
  ParseMailboxState parser(mbox.c_str());
  parser.SetSummary(db);
  if (parser.BeginOpenFolder() == kMsgParseContinue)
    while (parser.ParseMoreFolder() == kMsgParseContinue) {
    }
  parser.CloseFolder();
  auto* op = new NeoOfflineImapOperation;
  op->SetMessageKey(1);
  op->SetMoveTo("Trash");
  op->AddCopyTo("Archive");
  db->InsertRecord(op);
  op->release();
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  if (keys.Count() > 0)
    if (MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(0))) {
      std::vector<char> body(60000, 'b');
      h->AppendOfflineBody(body.data(), static_cast<int32_t>(body.size()), db->Database());
      h->release();
    }
  db->Close(true);
  FILE* f = fopen((mailfuzz::Dir() + "/.seed.summary").c_str(), "rb");
  if (!f) return;
  int c;
  while ((c = fgetc(f)) != EOF) gPristine.push_back(static_cast<uint8_t>(c));
  fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mailfuzz::SetUp();
  if (gPristine.empty()) MakePristine();
  if (gPristine.empty()) return 0;
  std::vector<uint8_t> bytes = gPristine;
  for (size_t i = 0; i + 2 < size; i += 3) {
    size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
    bytes[at] = data[i + 2];
  }
  if (size % 3 == 1) bytes.resize(bytes.size() * data[size - 1] / 256);  // a cut file too
  const std::string path = mailfuzz::Dir() + "/.hurt.summary";
  mailfuzz::WriteFile(path, bytes.data(), bytes.size());
  auto* db = new MailDB;
  if (db->Open(path.c_str(), false) != 0) {
    delete db;
    return 0;
  }
  HeaderWalk* walk = nullptr;
  NeoMessageHdr* h = nullptr;
  MsgError r = db->BeginHeaderWalk(&walk, &h);
  for (int n = 0; r == 0 && n < 1000; ++n) {
    FullMessageLine line;
    h->FillFullLine(&line, db->Database());
    if (NeoThreadMessageHdr* t = db->ThreadForHeader(h)) t->release();
    if (h->classNumber() == MailMessageHdr::kClassID) {
      auto* mail = static_cast<MailMessageHdr*>(h);
      char piece[64];
      const uint32_t size = mail->OfflineBodySize(db->Database());
      mail->ReadOfflineBody(piece, sizeof piece, size > 32 ? size - 32 : 0, db->Database());
    }
    h->release();
    r = db->NextHeader(walk, &h);
  }
  if (r == 0 && h) h->release();
  MessageDB::EndHeaderWalk(walk);
  if (auto* op = NeoCheckedCast<NeoOfflineImapOperation>(
          NeoLookupObject(db->Database(), NeoOfflineImapOperation::kClassID, 1, false))) {
    ENeoBlob text(nullptr);
    op->DestinationText(&text);
    for (int32_t i = 0; i < op->CopyCount() && i < 8; ++i) op->CopyDestinationText(i, &text);
    op->release();
  }
  db->Close(false);
  return 0;
}
