// The PostScript converter: header, page breaks (tall elements cut, short
// ones moved on), reverse order, text escapes, image samples, built-in
// icons, header and footer templates, a failed load, and ghostscript
// accepting what is written. Layout is played by the
// test: its drawing of an area replays the test's elements through the
// converter's table.
#include <gtest/gtest.h>
#include "convert/tests/played.h"
#include "tests/support/testsupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "charset/csid.h"
#include "convert/xlate.h"
#include "image/imglib.h"
#include "layout/layout.h"
#include "net/neturl.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/viewcontext.h"

namespace {

struct Played {
  LO_Item item;
  std::string text;
  IMG_PixmapHeader* image = nullptr;
  int icon = -1;
};
std::vector<Played*> g_elements;

}  // namespace

extern "C" void __wrap__Z19LO_DrawDocumentRectP11ViewContextPK7LO_Rect(ViewContext* c, const LO_Rect* rect) {
  for (Played* p : g_elements) {
    LO_Item& e = p->item;
    if (e.any.y + e.any.height < rect->top || e.any.y >= rect->bottom) continue;
    if (p->icon >= 0) {
      auto* group = static_cast<IMG_DisplayGroup*>(c->imageGroup);
      IMG_DisplayInterface* di = group->displayInterface;
      di->ops->displayIcon(di, 13, group->displayContext, e.any.x, e.any.y, p->icon);
    } else if (p->image) {
      auto* group = static_cast<IMG_DisplayGroup*>(c->imageGroup);
      IMG_DisplayInterface* di = group->displayInterface;
      di->ops->displayPixmap(di, 12, group->displayContext, p->image, nullptr, e.any.x / c->convertPixX,
                             e.any.y / c->convertPixY, 0, 0, e.any.width / c->convertPixX,
                             e.any.height / c->convertPixY, 0, 0);
    } else if (e.type == LO_EMBED) {
      c->ops->drawEmbed(c, 0, &e);
    } else if (e.type == LO_JAVA) {
      c->ops->drawJavaApp(c, 0, &e);
    } else if (e.type == LO_BULLET) {
      c->ops->drawBullet(c, 0, &e);
    } else if (e.type == LO_TABLE) {
      c->ops->drawTable(c, 0, &e);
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

  // `tweak` may change the set-up and the calling window before the job
  // starts.
  explicit PostScriptJob(bool reverse = false, const char* header = nullptr, const char* footer = nullptr,
                         const std::function<void(XLATE_PrintSetup*, ViewContext*)>& tweak = nullptr) {
    g_style.size = 3;
    XLATE_DefaultPrintSetup(&setup);
    setup.out = open_memstream(&buffer, &size);
    setup.reverse = reverse;
    setup.header = header;
    setup.footer = footer;
    setup.closure = this;
    setup.completion = [](XLATE_PrintSetup* s) {
      auto* job = static_cast<PostScriptJob*>(s->closure);
      ++job->completions;
      fclose(s->out);
    };
    url.address = address.data();
    url.refCount = 1;
    ViewContext caller{};
    if (tweak) tweak(&setup, &caller);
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

// Ghostscript's picture of page 1 at 72 dpi, grey levels row by row; empty
// when it could not be made.
struct Picture {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<size_t>(y) * width + x]); }
};
Picture PageOne(const std::string& ps) {
  Picture picture;
  char path[] = "/tmp/cv-ps-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return picture;
  bool ok = write(fd, ps.data(), ps.size()) == static_cast<ssize_t>(ps.size());
  close(fd);
  std::string out = std::string(path) + ".pgm";
  std::string command =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pgmraw -r72 -dDEVICEWIDTHPOINTS=612 -dDEVICEHEIGHTPOINTS=792 "
      "-dFIXEDMEDIA -dFirstPage=1 -dLastPage=1 -sOutputFile=" +
      out + " " + path + " >/dev/null 2>&1";
  if (ok && system(command.c_str()) == 0) {
    std::ifstream in(out, std::ios::binary);
    std::string magic, line;
    int width = 0, height = 0, most = 0;
    std::getline(in, magic);
    while (in.peek() == '#') std::getline(in, line);
    in >> width >> height >> most;
    in.get();
    std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (magic == "P5" && width > 0 && height > 0 && pixels.size() >= static_cast<size_t>(width) * height) {
      picture.width = width;
      picture.height = height;
      picture.pixels = std::move(pixels);
    }
  }
  unlink(out.c_str());
  unlink(path);
  return picture;
}

// The dark pixels of rows top..bottom (points from the paper's top) of
// page 1; -1 without a picture.
int DarkPixels(const std::string& ps, int top, int bottom) {
  Picture p = PageOne(ps);
  if (p.pixels.empty()) return -1;
  int dark = 0;
  for (int row = top; row < bottom && row < p.height; ++row)
    for (int x = 0; x < p.width; ++x) dark += p.at(x, row) < 128;
  return dark;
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

TEST(PostScript, HeaderAndFooterTemplatesOnEveryPage) {
  PostScriptJob job(false, "%T%mPage %p of %N%r%u", "%s%rpage %p%%%q");
  ASSERT_NE(job.context, nullptr);
  job.context->ops->setDocumentTitle(job.context, "Doc");
  job.Text(0, 0, "one");
  job.Text(0, 7000, "two");
  std::string ps = job.Finish(7200);
  std::vector<std::string> pages = Pages(ps);
  ASSERT_EQ(pages.size(), 2u);
  for (int n = 1; n <= 2; ++n) {
    const std::string& page = pages[n - 1];
    std::string number = std::to_string(n);
    // Header: above the content area, before the clip, in 8 points.
    size_t header = page.find("8 f0 0 755.9 moveto\n(Doc) show\n252 755.9 moveto\n(Page " + number +
                              " of 2) cshow\n504 755.9 moveto\n(http://h/page.html#part) rshow\n");
    size_t clip = page.find("newpath 0 72 moveto ");
    EXPECT_NE(header, std::string::npos) << page;
    EXPECT_LT(header, clip);
    // Footer: the separator and the right part, after the clip is undone.
    size_t footer = page.find(
        "grestore\n8 f0 0 35.9 moveto\n504 0 rlineto 0 -1 rlineto -504 0 rlineto closepath  "
        "fill \n504 35.9 moveto\n(page " +
        number + "%q) rshow\npagelevel restore\n");
    EXPECT_NE(footer, std::string::npos) << page;
    EXPECT_LT(page.find("gsave\nnewpath 0 72 moveto "), footer);
  }
  std::string text;
  ASSERT_TRUE(GhostscriptAccepts(ps, &text));
  EXPECT_NE(text.find("Page 2 of 2"), std::string::npos) << text;
  EXPECT_NE(text.find("page 2%q"), std::string::npos) << text;
  // Both lines show on paper: the header above the content area, the footer
  // (separator and text) below it, outside the clip.
  EXPECT_GT(DarkPixels(ps, 30, 40), 0);
  EXPECT_GT(DarkPixels(ps, 748, 760), 100);

  // Dates, and parts cut at 299 characters.
  std::string longer(350, 'x');
  longer += "%m%d";
  PostScriptJob dated(false, longer.c_str());
  ASSERT_NE(dated.context, nullptr);
  dated.Text(0, 0, "one");
  std::string out = dated.Finish(140);
  EXPECT_NE(out.find("(" + std::string(299, 'x') + ") show\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\((January|February|March|April|May|June|July|August|)"
                                                R"(September|October|November| December) \d{1,2}, \d{4}\) cshow)")))
      << out.substr(out.find("%%Page:"), 600);
  EXPECT_EQ(out.find("grestore\npagelevel"), std::string::npos);  // no footer, no extra grestore
}

TEST(PostScript, BuiltInIconsPrintAtTheirScaledSize) {
  FE_DocViewOps icons{};
  icons.iconDataSize = [](int icon, int32_t* width, int32_t* height) {
    *width = icon == 5 ? 3 : 0;
    *height = icon == 5 ? 2 : 0;
  };
  icons.iconDataToPixels = [](int icon, IMG_PixmapHeader* header) {
    if (icon != 5 || header->colorSpace->pixelDepth != 16) return 0;
    for (uint32_t row = 0; row < header->height; ++row)
      for (uint32_t i = 0; i < header->width; ++i) {
        uint16_t red = 0xf00;
        memcpy(header->bits + row * header->rowBytes + 2 * i, &red, 2);
      }
    return 1;
  };
  FE_InstallDocViewOps(icons);
  PostScriptJob job;
  ASSERT_NE(job.context, nullptr);
  auto* group = static_cast<IMG_DisplayGroup*>(job.context->imageGroup);
  int32_t w = -1, h = -1;
  group->displayInterface->ops->iconDimensions(group->displayInterface, 14, group->displayContext, &w, &h, 5);
  EXPECT_EQ(w, 21);  // in layout units, as it is drawn
  EXPECT_EQ(h, 14);
  group->displayInterface->ops->iconDimensions(group->displayInterface, 14, group->displayContext, &w, &h, 9);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  job.Add(LO_IMAGE, 100, 200, 21, 14)->icon = 5;
  job.Add(LO_IMAGE, 100, 400, 21, 14)->icon = 9;  // no such icon: nothing
  std::string ps = job.Finish(600);
  std::vector<std::string> pages = Pages(ps);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(Count(pages[0], "smartimage12rgb\n"), 1u);
  // At layout (100, 200), 3 by 2 pixels of 7 units each.
  EXPECT_NE(pages[0].find("gsave\n/rowdata 5 string def\n10 698.5 translate\n2.1 1.4 scale\n3 2 4 [3 0 0 -2 0 2]\n"
                          " smartimage12rgb\nf00f00f000f00f00f000\ngrestore\n"),
            std::string::npos)
      << pages[0];
  EXPECT_TRUE(GhostscriptAccepts(ps));
}

// Layout puts the text after an icon where the icon's reported width ends:
// on paper the text's ink must stay out of the icon's pixels.
TEST(PostScript, TextAfterAnIconStartsWhereTheIconsPixelsEnd) {
  FE_DocViewOps icons{};
  icons.iconDataSize = [](int, int32_t* width, int32_t* height) {
    *width = 30;
    *height = 20;
  };
  icons.iconDataToPixels = [](int, IMG_PixmapHeader* header) {
    if (header->colorSpace->pixelDepth != 16) return 0;
    for (uint32_t row = 0; row < header->height; ++row)
      for (uint32_t i = 0; i < header->width; ++i) {
        uint16_t grey = 0x777;
        memcpy(header->bits + row * header->rowBytes + 2 * i, &grey, 2);
      }
    return 1;
  };
  FE_InstallDocViewOps(icons);
  auto print = [](bool withText) {
    PostScriptJob job;
    if (!job.context) return std::string();
    auto* group = static_cast<IMG_DisplayGroup*>(job.context->imageGroup);
    int32_t w = 0, h = 0;
    group->displayInterface->ops->iconDimensions(group->displayInterface, 14, group->displayContext, &w, &h, 3);
    job.Add(LO_IMAGE, 700, 700, w, h)->icon = 3;
    if (withText) job.Text(700 + w, 700, "WWWWWWWWWW");
    return job.Finish(2000);
  };
  const Picture alone = PageOne(print(false));
  const Picture both = PageOne(print(true));
  ASSERT_FALSE(alone.pixels.empty());
  ASSERT_EQ(both.width, alone.width);
  ASSERT_EQ(both.height, alone.height);
  // The icon's box on paper: its grey (text is drawn black, without
  // anti-aliasing).
  int left = alone.width, right = -1, top = alone.height, bottom = -1;
  for (int y = 0; y < alone.height; ++y)
    for (int x = 0; x < alone.width; ++x)
      if (alone.at(x, y) > 50 && alone.at(x, y) < 200) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GE(right - left, 15);  // 30 pixels of 7 units: some 21 points
  ASSERT_GE(bottom - top, 10);
  int changedInside = 0, inkAfter = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) changedInside += both.at(x, y) != alone.at(x, y);
    for (int x = right + 1; x < both.width; ++x) inkAfter += both.at(x, y) < 128;
  }
  EXPECT_EQ(changedInside, 0);
  EXPECT_GT(inkAfter, 20);
}

// Embeds: the host makes each one's record and starts it as layout sizes
// it; the plug-in prints itself into the page, in the element's box in
// layout units; hidden embeds and ones that did not start print nothing;
// the element's end lets the host destroy it.
namespace {
NPH_EmbedApp g_apps[4];
std::vector<std::string> g_embedCalls;
}  // namespace

TEST(PostScript, EmbedsPrintThemselvesIntoTheirPlaceOnThePage) {
  FE_PluginOps ops{};
  ops.makeEmbedApp = [](ViewContext*, LO_Item* e) { return &g_apps[e->embed.embedNumber]; };
  ops.startEmbed = [](ViewContext*, LO_Item* e, NPH_EmbedApp*) {
    g_embedCalls.push_back("start " + std::to_string(e->embed.embedNumber));
    return e->embed.embedNumber != 2;  // the third one fails to start
  };
  ops.printEmbed = [](ViewContext*, NPH_EmbedApp* app, int32_t x, int32_t y, uint32_t w, uint32_t h, FILE* out) {
    fprintf(out, "%% plugin %d at %d %d %u %u\n", static_cast<int>(app - g_apps), x, y, w, h);
    return true;
  };
  ops.destroyEmbed = [](ViewContext*, LO_Item* e) {
    g_embedCalls.push_back("destroy " + std::to_string(e->embed.embedNumber));
  };
  FE_InstallPluginOps(ops);
  g_embedCalls.clear();
  PostScriptJob job;
  ASSERT_NE(job.context, nullptr);
  std::vector<Played*> embeds;
  for (int n = 0; n < 4; ++n) {
    Played* p = job.Add(LO_EMBED, 700, 1000 + 2000 * n, 1400, 700);
    p->item.embed.embedNumber = n;
    embeds.push_back(p);
  }
  embeds[1]->item.embed.attrFlags |= LO_ELE_EMBED_HIDDEN;
  // The last one is a full-page plug-in's: the content area.
  const char* names[] = {"src"};
  const char* values[] = {"internal-external-plugin"};
  embeds[3]->item.embed.attributeCount = 1;
  embeds[3]->item.embed.attributeNames = const_cast<char**>(names);
  embeds[3]->item.embed.attributeValues = const_cast<char**>(values);
  for (Played* p : embeds) job.context->ops->sizeEmbed(job.context, &p->item);
  EXPECT_EQ(g_embedCalls, (std::vector<std::string>{"start 0", "start 2", "start 3"}));
  EXPECT_EQ(embeds[0]->item.embed.feData, &g_apps[0]);
  EXPECT_EQ(embeds[1]->item.embed.feData, &g_apps[1]);  // made, not started
  EXPECT_EQ(embeds[2]->item.embed.feData, nullptr);
  EXPECT_EQ(embeds[3]->item.any.width, 5040);
  EXPECT_EQ(embeds[3]->item.any.height, 6480);
  embeds[3]->item.any.y = 7000;  // on a page of its own
  embeds[3]->item.any.height = 500;
  std::string ps = job.Finish(8000);
  std::vector<std::string> pages = Pages(ps);
  ASSERT_EQ(pages.size(), 2u);
  // Inside the clipped content area of its page.
  const size_t at = pages[0].find("% plugin 0 at 700 1000 1400 700\n");
  EXPECT_NE(at, std::string::npos) << pages[0];
  EXPECT_LT(pages[0].find("closepath clip newpath\n"), at);
  EXPECT_EQ(ps.find("% plugin 1"), std::string::npos);
  EXPECT_EQ(ps.find("% plugin 2"), std::string::npos);
  EXPECT_NE(pages[1].find("% plugin 3 at 700 7000 5040 500\n"), std::string::npos) << pages[1];
  EXPECT_TRUE(GhostscriptAccepts(ps));

  // An element that goes lets the host destroy its embed, once.
  PostScriptJob other;
  ASSERT_NE(other.context, nullptr);
  Played* gone = other.Add(LO_EMBED, 0, 0, 70, 70);
  gone->item.embed.embedNumber = 0;
  other.context->ops->sizeEmbed(other.context, &gone->item);
  g_embedCalls.clear();
  other.context->ops->freeEmbed(other.context, &gone->item);
  other.context->ops->freeEmbed(other.context, &gone->item);
  EXPECT_EQ(g_embedCalls, (std::vector<std::string>{"destroy 0"}));
  EXPECT_EQ(gone->item.embed.feData, nullptr);
  other.Finish(100);
  FE_ResetPluginOps();
}

// An applet prints as encapsulated PostScript clipped to its box, at the
// pixel scale, with what the applet printer writes between the document
// marks; without a printer the box stays empty.
TEST(PostScript, AppletsPrintAsEncapsulatedPostScriptInTheirBox) {
  static int record = 0;
  XLATE_SetAppletPrinter([](void* r, void* data) {
    fprintf(static_cast<FILE*>(data), "%s\n", r == &record ? "0 0 moveto 10 0 rlineto stroke" : "wrong record");
  });
  PostScriptJob job;
  ASSERT_NE(job.context, nullptr);
  Played* p = job.Add(LO_JAVA, 700, 1400, 2100, 1400);
  p->item.java.session = &record;
  std::string ps = job.Finish(4000);
  std::vector<std::string> pages = Pages(ps);
  ASSERT_EQ(pages.size(), 1u);
  // Layout (700, 1400) is 140 points under the content area's top (719.9).
  EXPECT_NE(pages[0].find("BeginEPSF\n70 579.9 moveto\n210 0 rlineto 0 -140 rlineto -210 0 rlineto closepath clip\n"
                          "70 439.9 translate\n0.7 0.7 scale\n%%BeginDocument: JavaApplet\n"
                          "0 0 moveto 10 0 rlineto stroke\n%%EndDocument\nEndEPSF\n"),
            std::string::npos)
      << pages[0];
  EXPECT_TRUE(GhostscriptAccepts(ps));
  XLATE_SetAppletPrinter(nullptr);
  PostScriptJob empty;
  ASSERT_NE(empty.context, nullptr);
  empty.Add(LO_JAVA, 700, 1400, 2100, 1400)->item.java.session = &record;
  std::string bare = empty.Finish(4000);
  EXPECT_NE(bare.find("%%BeginDocument: JavaApplet\n%%EndDocument\nEndEPSF\n"), std::string::npos);
  EXPECT_TRUE(GhostscriptAccepts(bare));
}

// With an other font, text goes in runs: in a multibyte document ASCII in
// the Latin font and characters of the document charset in the other font
// as hexadecimal (converted to its charset when that differs), measured at
// its full or half width; in a single-byte document every run in the other
// font.
TEST(PostScript, OtherFontRunsOfMultibyteAndSingleByteText) {
  auto job = [](int16_t docCharset, int32_t fontCharset) {
    return std::make_unique<PostScriptJob>(false, nullptr, nullptr, [=](XLATE_PrintSetup* s, ViewContext* caller) {
      s->otherFontName = "Ryumin-Light";
      s->otherFontCharset = fontCharset;
      s->otherFontWidth = 1000;
      s->otherFontAscent = 950;
      caller->charset.docCharset = docCharset;
    });
  };
  const std::string euc =
      "A\xA4\xA2\xA4\xA4"
      "B\x8E\xB1";  // A, two kana, B, a half-width kana
  {
    auto j = job(CS_EUCJP, CS_EUCJP);
    ASSERT_NE(j->context, nullptr);
    Played* p = j->Add(LO_TEXT, 0, 0, 0, 140);
    p->text = euc;
    p->item.text.text = p->text.data();
    p->item.text.textLength = static_cast<int16_t>(p->text.size());
    p->item.text.style = &g_style;
    LO_TextMetrics m{}, a{}, b{};
    j->context->ops->measureText(j->context, &p->item, &m);
    LO_Item probe = p->item;
    probe.text.text = const_cast<char*>("A");
    probe.text.textLength = 1;
    j->context->ops->measureText(j->context, &probe, &a);
    probe.text.text = const_cast<char*>("B");
    j->context->ops->measureText(j->context, &probe, &b);
    // 12 points: a full-width character is 120 layout units, a half one 60.
    EXPECT_EQ(m.width, a.width + 240 + b.width + 60);
    EXPECT_EQ(m.ascent, 114);  // 950 thousandths of 12 points, over the Latin one
    EXPECT_LT(a.ascent, 114);
    std::string ps = j->Finish(140);
    EXPECT_NE(ps.find("12 f0\n(A) show\n12 of\n<a4a2a4a4> show\n12 f0\n(B) show\n12 of\n<8eb1> show\n"),
              std::string::npos)
        << ps.substr(ps.find("%%Page:"));
    EXPECT_TRUE(GhostscriptAccepts(ps));
  }
  {
    // The other font's charset differs: the characters are converted.
    auto j = job(CS_EUCJP, CS_SJIS);
    ASSERT_NE(j->context, nullptr);
    j->Text(0, 0,
            "\xA4\xA2"
            "x");
    std::string ps = j->Finish(140);
    EXPECT_NE(ps.find("12 of\n<82a0> show\n12 f0\n(x) show\n"), std::string::npos) << ps.substr(ps.find("%%Page:"));
  }
  {
    auto j = job(CS_LATIN1, 0);
    ASSERT_NE(j->context, nullptr);
    j->Text(0, 0,
            "caf\xE9"
            "s");
    std::string ps = j->Finish(140);
    EXPECT_NE(ps.find("12 of\n(caf) show\n12 of\n<e9> show\n12 of\n(s) show\n"), std::string::npos)
        << ps.substr(ps.find("%%Page:"));
  }
}

// Ghostscript's picture of a printed page against the one stored beside
// the test, in blocks of 4 by 4 pixels (their mean grey), so that another
// build of the same fonts moves no block far: header and footer lines,
// text, a rule, bullets, a table border and a picture. CV_WRITE_REFERENCE=1
// stores the picture first.
TEST(PostScript, PageOneLooksAsStored) {
  PostScriptJob job(false, "%t%r%u", "%s%mPage %p of %N");
  ASSERT_NE(job.context, nullptr);
  job.context->ops->setDocumentTitle(job.context, "Stored page");
  job.Text(0, 0, "A heading of the stored page");
  job.Text(0, 300, "Some text of the page, in the default font and size.");
  job.Add(LO_HRULE, 0, 600, 5040, 40);
  for (int i = 0; i < 3; ++i) {
    job.Add(LO_BULLET, 200, 800 + 200 * i, 60, 60)->item.bullet.bulletKind = i == 2 ? 8 : 1 + 6 * i;
    job.Text(400, 760 + 200 * i, "An item of a list");
  }
  job.Add(LO_TABLE, 100, 1500, 3000, 1000)->item.table.borderWidth = 20;
  job.Text(300, 1700, "Inside a table");
  job.Image(2000, 1700, 40, 20, 0x777);
  std::string ps = job.Finish(3000);
  ASSERT_TRUE(GhostscriptAccepts(ps));
  const Picture page = PageOne(ps);
  ASSERT_FALSE(page.pixels.empty());
  constexpr int kBlock = 4;
  const int bw = page.width / kBlock, bh = page.height / kBlock;
  std::string blocks(static_cast<size_t>(bw) * bh, '\0');
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      int sum = 0;
      for (int y = 0; y < kBlock; ++y)
        for (int x = 0; x < kBlock; ++x) sum += page.at(bx * kBlock + x, by * kBlock + y);
      blocks[static_cast<size_t>(by) * bw + bx] = static_cast<char>(sum / (kBlock * kBlock));
    }
  const std::string path = std::string(CV_SOURCE_DIR) + "/convert/tests/pictures/page1-blocks.pgm";
  const std::string header = "P5\n" + std::to_string(bw) + " " + std::to_string(bh) + "\n255\n";
  if (getenv("CV_WRITE_REFERENCE")) {
    ASSERT_TRUE(cvtest::WriteFile(path, header + blocks));
  }
  const std::string stored = cvtest::ReadFile(path);
  ASSERT_EQ(stored.size(), header.size() + blocks.size()) << path;
  ASSERT_EQ(stored.compare(0, header.size(), header), 0);
  int far = 0, inked = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const int a = static_cast<unsigned char>(blocks[i]), b = static_cast<unsigned char>(stored[header.size() + i]);
    far += std::abs(a - b) > 96;
    inked += b < 200;
  }
  EXPECT_GT(inked, 300);  // the stored page is not blank
  EXPECT_LT(far, inked / 20) << far << " of " << inked << " inked blocks differ";
}
