// Varied, real-looking mail for the mailbox benchmarks: a few to forty
// headers, bodies of a line to 40 KB, threads, quoted lines; the same file
// for the same size on every run.
#pragma once

#include <climits>
#include <cstdio>
#include <random>
#include <string>

namespace mboxgen {

const char* const kWords[] = {"meeting",  "report", "the",   "and",   "budget", "release", "of",    "notes",
                              "schedule", "review", "a",     "draft", "to",     "minutes", "plan",  "for",
                              "question", "update", "about", "next",  "week",   "patch",   "build", "thanks"};

inline std::string Words(std::mt19937& random, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (i) s += ' ';
    s += kWords[random() % (sizeof kWords / sizeof *kWords)];
  }
  return s;
}

// Writes messages until the file reaches size bytes or holds count
// messages; the count written.
inline int MakeMailbox(const std::string& path, size_t size, int count = INT_MAX) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return -1;
  std::mt19937 random(7);
  size_t written = 0;
  int n = 0;
  while (written < size && n < count) {
    std::string m;
    int thread = n / 7, sender = static_cast<int>(random() % 300);
    char line[512];
    snprintf(line, sizeof line, "From sender%d@example.org Mon Jan  2 %02d:%02d:%02d 2006\n", sender, n / 3600 % 24,
             n / 60 % 60, n % 60);
    m += line;
    int received = static_cast<int>(random() % 6);
    for (int i = 0; i < received; ++i) {
      snprintf(line, sizeof line,
               "Received: from relay%d.example.net (relay%d.example.net [192.0.2.%d])\n\tby mx.example.org with "
               "ESMTP id %08x; Mon, 2 Jan 2006 10:%02d:%02d +0000\n",
               i, i, i + 1, static_cast<unsigned>(random()), n / 60 % 60, n % 60);
      m += line;
    }
    snprintf(line, sizeof line, "From: Sender %d <sender%d@example.org>\n", sender, sender);
    m += line;
    int to = 1 + static_cast<int>(random() % 4);
    m += "To: ";
    for (int i = 0; i < to; ++i) {
      snprintf(line, sizeof line, "%sreader%d@example.org", i ? ", " : "", static_cast<int>(random() % 500));
      m += line;
    }
    m += "\n";
    if (random() % 3 == 0) m += "Cc: list@example.org\n";
    m += "Subject: " + std::string(n % 7 ? "Re: " : "") + "Thread " + std::to_string(thread) + " " +
         Words(random, 2 + static_cast<int>(random() % 6)) + "\n";
    snprintf(line, sizeof line, "Date: Mon, 2 Jan 2006 %02d:%02d:%02d +0000\nMessage-ID: <m%d@example.org>\n",
             n / 3600 % 24, n / 60 % 60, n % 60, n);
    m += line;
    if (n % 7) {
      snprintf(line, sizeof line, "References: <m%d@example.org>\nIn-Reply-To: <m%d@example.org>\n", thread * 7, n - 1);
      m += line;
    }
    m += "MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n";
    int extra = static_cast<int>(random() % 12);
    for (int i = 0; i < extra; ++i) m += "X-Header-" + std::to_string(i) + ": " + Words(random, 4) + "\n";
    m += "\n";
    // Mostly short bodies, some long ones, as a real folder has.
    int lines = random() % 10 == 0 ? 100 + static_cast<int>(random() % 500) : 2 + static_cast<int>(random() % 60);
    for (int i = 0; i < lines; ++i) {
      std::string text = Words(random, 3 + static_cast<int>(random() % 10));
      if (random() % 5 == 0) text = "> " + text;
      if (text.rfind("From ", 0) == 0) text = ">" + text;
      m += text + "\n";
    }
    m += "\n";
    fwrite(m.data(), 1, m.size(), f);
    written += m.size();
    ++n;
  }
  fclose(f);
  return n;
}

// The first count messages of the same mail, whatever their size.
inline int MakeMailboxOfCount(const std::string& path, int count) { return MakeMailbox(path, SIZE_MAX, count); }

}  // namespace mboxgen
