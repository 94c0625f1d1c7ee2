// The PostScript converter: header, page breaks (tall elements cut, short
// ones moved on), reverse order, text escapes, image samples, a failed
// load, and ghostscript accepting what is written. Layout is played by the
// test: its drawing of an area replays the test's elements through the
// converter's table.
#include <gtest/gtest.h>
#include "convert/tests/played.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "convert/xlate.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

struct Played {
  LO_Item item;
  std::string text;
  IMG_PixmapHeader* image = nullptr;
};
std::vector<Played*> g_elements;

}  // namespace

extern "C" void __wrap__Z19LO_DrawDocumentRectP11ViewContextPK7LO_Rect(ViewContext* c, const LO_Rect* rect) {
  for (Played* p : g_elements) {
    LO_Item& e = p->item;
    if (e.any.y + e.any.height < rect->top || e.any.y >= rect->bottom) continue;
    if (p->image) {
      auto* group = static_cast<IMG_DisplayGroup*>(c->imageGroup);
      IMG_DisplayInterface* di = group->displayInterface;
      di->ops->displayPixmap(di, 12, group->displayContext, p->image, nullptr, e.any.x / c->convertPixX,
                             e.any.y / c->convertPixY, 0, 0, e.any.width / c->convertPixX,
                             e.any.height / c->convertPixY, 0, 0);
    } else if (e.type == LO_TEXT) {
      c->ops->drawText(c, 0, &e);
    } else if (e.type == LO_HRULE) {
      c->ops->drawRule(c, 0, &e);
    }
  }
}

namespace {

LO_TextStyle g_style{};

struct PostScriptJob {
  XLATE_PrintSetup setup;
  URLRecord url{};
  char* buffer = nullptr;
  size_t size = 0;
  ViewContext* context = nullptr;
  int completions = 0;
  int status = 0;
  std::string address = "http://h/page.html#part";
  std::vector<Played*> own;

  explicit PostScriptJob(bool reverse = false) {
    g_style.size = 3;
    XLATE_DefaultPrintSetup(&setup);
    setup.out = open_memstream(&buffer, &size);
    setup.reverse = reverse;
    setup.closure = this;
    setup.completion = [](XLATE_PrintSetup* s) {
      auto* job = static_cast<PostScriptJob*>(s->closure);
      ++job->completions;
      fclose(s->out);
    };
    url.address = address.data();
    url.refCount = 1;
    ViewContext caller{};
    status = XLATE_ToPostScript(&caller, &url, nullptr, &setup);
    context = status >= 0 ? g_loadContext : nullptr;
  }
  ~PostScriptJob() {
    g_elements.clear();
    for (Played* p : own) {
      if (p->image) {
        IMG_DropColorSpace(p->image->colorSpace);
        free(p->image->bits);
        delete p->image;
      }
      delete p;
    }
    free(buffer);
  }
  Played* Add(int16_t type, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* p = new Played{};
    memset(&p->item, 0, sizeof p->item);
    p->item.type = type;
    p->item.any.x = x;
    p->item.any.y = y;
    p->item.any.width = w;
    p->item.any.height = h;
    own.push_back(p);
    g_elements.push_back(p);
    return p;
  }
  void Text(int32_t x, int32_t y, const char* text) {
    Played* p = Add(LO_TEXT, x, y, 0, 140);
    p->text = text;
    p->item.text.text = p->text.data();
    p->item.text.textLength = static_cast<int16_t>(p->text.size());
    p->item.text.style = &g_style;
  }
  // A picture in the job's colour space, every pixel the same.
  void Image(int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t pixel) {
    Played* p = Add(LO_IMAGE, x, y, static_cast<int32_t>(w) * 7, static_cast<int32_t>(h) * 7);
    p->image = new IMG_PixmapHeader{};
    p->image->colorSpace = IMG_HoldColorSpace(context->colorSpace);
    p->image->width = w;
    p->image->height = h;
    p->image->rowBytes = IMG_RowBytes(context->colorSpace->pixelDepth, w);
    p->image->bits = static_cast<uint8_t*>(calloc(p->image->rowBytes * h, 1));
    for (uint32_t row = 0; row < h; ++row)
      for (uint32_t i = 0; i < w; ++i) {
        auto px = static_cast<uint16_t>(pixel);
        memcpy(p->image->bits + row * p->image->rowBytes + 2 * i, &px, 2);
      }
  }
  std::string Finish(int32_t docHeight, int32_t loadStatus = 0) {
    context->ops->setDocDimension(context, 1, 4000, docHeight);
    context->ops->documentLaidOut(context);
    g_exit(&url, loadStatus, context);
    context->ops->allTransfersComplete(context);
    return std::string(buffer, size);
  }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The page bodies between "%%Page:" lines.
std::vector<std::string> Pages(const std::string& ps) {
  std::vector<std::string> pages;
  for (size_t at = ps.find("%%Page: "); at != std::string::npos;) {
    size_t next = ps.find("%%Page: ", at + 1);
    pages.push_back(ps.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return pages;
}

// Ghostscript reads the document to the end without an error.
bool GhostscriptAccepts(const std::string& ps, std::string* text = nullptr) {
  char path[] = "/tmp/cv-ps-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  bool ok = write(fd, ps.data(), ps.size()) == static_cast<ssize_t>(ps.size());
  close(fd);
  std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage ";
  command += path;
  command += " >/dev/null 2>&1";
  int rc = system(command.c_str());
  ok = ok && rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
  if (text) {
    std::string out = std::string(path) + ".txt";
    std::string extract =
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=txtwrite -sOutputFile=" + out + " " + path + " >/dev/null 2>&1";
    if (system(extract.c_str()) == 0) {
      std::ifstream in(out);
      std::stringstream s;
      s << in.rdbuf();
      *text = s.str();
    }
    unlink(out.c_str());
  }
  unlink(path);
  return ok;
}

}  // namespace

TEST(PostScript, HeaderDefaultsAndOnePage) {
  if (system("command -v gs >/dev/null 2>&1") != 0) GTEST_FAIL() << "install ghostscript (gs)";
  PostScriptJob job;
  ASSERT_GE(job.status, 0);
  ASSERT_NE(job.context, nullptr);
  EXPECT_STREQ(job.address.c_str(), "http://h/page.html");  // the fragment is cut
  int32_t w = 0, h = 0, mw = 1, mh = 1;
  job.context->ops->startDocumentView(job.context, nullptr, &w, &h, &mw, &mh);
  EXPECT_EQ(w, 5040);
  EXPECT_EQ(h, 6480);
  EXPECT_EQ(job.context->convertPixX, 7);
  job.context->ops->setDocumentTitle(job.context, "Le (titre)\t\x01");
  job.Text(0, 0, "Hello (world) \\ caf\xe9");
  // Layout draws while it lays out: none of that reaches the file.
  job.context->ops->drawText(job.context, 0, &job.own[0]->item);
  std::string ps = job.Finish(140);
  EXPECT_EQ(job.completions, 1);
  EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0\n%%BoundingBox: 54 72 558 720\n", 0), 0u) << ps.substr(0, 200);
  EXPECT_NE(ps.find("%%Pages: 1\n%%PageOrder: Ascend\n%%Title: Le (titre)  \n"), std::string::npos);
  EXPECT_NE(ps.find("%%Orientation: Portrait\n"), std::string::npos);
  EXPECT_NE(ps.find("12 f0\n(Hello \\(world\\) \\\\ caf\\351) show\n"), std::string::npos);
  // Baseline: the content top (72 + 648 points) minus the ascent.
  EXPECT_NE(ps.find("0 709.2 moveto\n"), std::string::npos) << ps.substr(ps.find("%%Page:"));
  EXPECT_EQ(ps.substr(ps.size() - 6), "%%EOF\n");
  std::string text;
  EXPECT_TRUE(GhostscriptAccepts(ps, &text));
  EXPECT_NE(text.find("Hello (world)"), std::string::npos) << text;
}

TEST(PostScript, TallElementsAreCutShortOnesMoveOn) {
  PostScriptJob job;
  ASSERT_NE(job.context, nullptr);
  // A rule crossing page 1's bottom (6480) moves to page 2; page 2's image
  // over 7/8 of a page crosses into page 3 and is cut there.
  job.Text(0, 0, "first");
  job.Add(LO_HRULE, 0, 6400, 1000, 140);
  job.Image(0, 7000, 3, 900, 0xf00);  // 6300 units tall
  std::string ps = job.Finish(14000);
  std::vector<std::string> pages = Pages(ps);
  ASSERT_EQ(pages.size(), 3u) << ps.substr(ps.find("%%Page:"));
  EXPECT_EQ(Count(pages[0], "fill"), 0u);
  EXPECT_EQ(Count(pages[1], " fill \n"), 1u);
  EXPECT_EQ(Count(pages[1], "smartimage12rgb\n"), 1u);
  EXPECT_EQ(Count(pages[2], "smartimage12rgb\n"), 1u);
  EXPECT_TRUE(GhostscriptAccepts(ps));
}

TEST(PostScript, ReverseOrderAndOddImageWidths) {
  PostScriptJob job(true);
  ASSERT_NE(job.context, nullptr);
  job.Text(0, 0, "one");
  job.Text(0, 7000, "two");
  job.Image(0, 200, 3, 2, 0x0f0);
  std::string ps = job.Finish(7200);
  EXPECT_NE(ps.find("%%PageOrder: Descend\n"), std::string::npos);
  std::vector<std::string> pages = Pages(ps);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].rfind("%%Page: 2 2\n", 0), 0u);
  EXPECT_NE(pages[0].find("(two) show"), std::string::npos);
  // Three 12-bit pixels a row and one "0" to fill the byte.
  EXPECT_NE(pages[1].find("/rowdata 5 string def\n"), std::string::npos);
  EXPECT_NE(pages[1].find("3 2 4 [3 0 0 -2 0 2]\n smartimage12rgb\n0f00f00f000f00f00f00\ngrestore\n"),
            std::string::npos)
      << pages[1];
  EXPECT_TRUE(GhostscriptAccepts(ps));
}

TEST(PostScript, AFailedLoadWritesNothing) {
  PostScriptJob job;
  ASSERT_NE(job.context, nullptr);
  job.Text(0, 0, "never");
  EXPECT_EQ(job.Finish(140, -201), "");
  EXPECT_EQ(job.completions, 1);
}

TEST(PostScript, MeasuresWithThePrinterFonts) {
  PostScriptJob job;
  ASSERT_NE(job.context, nullptr);
  LO_Item e;
  memset(&e, 0, sizeof e);
  char text[] = "A A";
  e.text.text = text;
  e.text.textLength = 3;
  LO_TextStyle style{};
  style.size = 3;
  e.text.style = &style;
  LO_TextMetrics m{};
  job.context->ops->measureText(job.context, &e, &m);
  // 12 points: (722 + 250 + 722) / 1000 * 120 units.
  EXPECT_EQ(m.width, 203);
  EXPECT_EQ(m.ascent, 107);
  EXPECT_EQ(m.descent, 26);
  style.fontMask = 4;  // Courier, one size class down: 10 points
  job.context->ops->measureText(job.context, &e, &m);
  EXPECT_EQ(m.width, 180);
  job.Finish(0);
}
