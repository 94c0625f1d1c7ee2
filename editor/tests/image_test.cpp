/*
 * These tests build image, target and layer elements, mostly from the attribute text of a tag, and
 * compare what comes out of them. Written collects the saved HTML in a memory stream and
 * LayoutText flattens the tags made for layout, so both can be compared as exact strings. Other
 * tests carry an image through its props record and its binary record and look for the same
 * attributes on the far side.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtcont.h"
#include "editor/edtimage.h"
#include "editor/edtstream.h"
#include "editor/edttag.h"
#include "editor/edttarget.h"
#include "editor/edttext.h"

namespace {

// Holds the tag and frees its text at the end of the test, so it is declared before the element
// built from it and must not be copied. The text is what follows the tag's name, closing bracket
// included.
struct Tag {
  PARSE_Tag tag{};
  Tag(int type, const char* text) {
    tag.type = static_cast<PARSE_TagType>(type);
    SetTagText(&tag, text);
  }
  ~Tag() { free(tag.text); }
};

// Goes one level down: the element's direct children are written, but this loop does not enter
// their own children. The stream leaves its buffer to the caller, which copies it by length before
// freeing it.
std::string Written(CEditElement* e) {
  CStreamOutMemory out;
  CPrintState ps;
  ps.out = &out;
  e->WriteStartTag(&ps);
  for (CEditElement* c = e->Child(); c; c = c->Next()) {
    c->WriteStartTag(&ps);
    c->WriteEndTag(&ps);
  }
  e->WriteEndTag(&ps);
  std::string s(out.Buffer(), static_cast<size_t>(out.Length()));
  free(out.Buffer());
  return s;
}

// Each tag turns into its numeric type, its text and a bar; the closing bracket comes from the
// text itself. The list belongs to the caller, so each tag is freed along the way, after its next
// pointer has been saved.
std::string LayoutText(CEditElement* e) {
  PARSE_Tag* tags = e->MakeStartTags(0);
  std::string s;
  for (PARSE_Tag* t = tags; t;) {
    s += std::string(t->isEnd ? "</" : "<") + std::to_string(t->type) + " " + (t->text ? t->text : "") + "|";
    PARSE_Tag* next = t->next;
    free(t->text);
    free(t);
    t = next;
  }
  return s;
}

struct ImageCase {
  const char* tag;
  const char* html;
  const char* layout;
};

// clang-format off
const ImageCase kImages[] = {
    // Only SRC: the placeholder size for layout, no size written.
    {"src=a.gif>", "<img SRC=\"a.gif\" >", "<14 SRC=\"a.gif\" BORDER=-1  HEIGHT=24 WIDTH=22 >|"},
    {"src=a.gif width=50% height=150%>", "<img SRC=\"a.gif\" height=150% width=50%>",
     "<14 SRC=\"a.gif\" BORDER=-1  HEIGHT=\"100%\"  WIDTH=\"50%\" >|"},
    {"src=a.gif align=left border=0 width=10 height=20>", "<img SRC=\"a.gif\" BORDER=0 height=20 width=10 align=LEFT>",
     "<14 SRC=\"a.gif\" BORDER=0  HEIGHT=\"20\"  WIDTH=\"10\" >|"},
    {"src=a.gif align=texttop onmouseover='x(\"y\")'>", "<img SRC=\"a.gif\" onmouseover=\"x(&quot;y&quot;)\"  align=TEXTTOP>",
     "<14 SRC=\"a.gif\" BORDER=-1 onmouseover=\"x(&quot;y&quot;)\"  HEIGHT=24 WIDTH=22 ALIGN=TEXTTOP >|"},
    // A lone width stays.
    {"src=a.gif width=30>", "<img SRC=\"a.gif\" width=30>", "<14 SRC=\"a.gif\" BORDER=-1  HEIGHT=24 WIDTH=22 >|"},
};
// clang-format on

class ImageTag : public ::testing::TestWithParam<ImageCase> {};

// The two outputs differ on purpose. A height of 150% is written back unchanged but reaches layout
// as 100%, and a lone width of 30 is written while layout still gets the placeholder's 24 by 22. A
// missing border is left out of the HTML but is -1 for layout, and align=left shows up in the HTML
// alone.
TEST_P(ImageTag, WrittenAndHandedToLayout) {
  Tag tag(P_IMAGE, GetParam().tag);
  CEditImageElement image(nullptr, &tag.tag, 2, nullptr);
  EXPECT_EQ(Written(&image), GetParam().html);
  EXPECT_EQ(LayoutText(&image), GetParam().layout);
}

INSTANTIATE_TEST_SUITE_P(Tags, ImageTag, ::testing::ValuesIn(kImages));

TEST(EditImage, PropsRecordCarriesEveryAttribute) {
  Tag tag(P_IMAGE,
          "ISMAP src=' a.gif ' lowsrc=l.gif name=n alt=A width=5 height=6 hspace=2 vspace=3 nosave "
          "usemap=#m>");
  // Blanks around the address are trimmed, a missing border reads as -1, and an attribute without
  // a field of its own, here usemap, is kept in extra with its value quoted.
  EditImageProps* p = CEditImageElement::ParseImageProps(&tag.tag, 2);
  EXPECT_TRUE(p->isMap && p->noSave);
  EXPECT_STREQ(p->address, "a.gif");
  EXPECT_EQ(p->alignment, 5);
  EXPECT_EQ(p->border, -1);
  EXPECT_STREQ(p->extra, "usemap=\"#m\"");
  // The width of 5 and height of 6 are not part of this text; they travel in the record's own
  // fields and are checked further down.
  char* text = CEditImageElement::ImageAttributeText(p, true);
  EXPECT_STREQ(text,
               "ISMAP SRC=\"a.gif\" LOWSRC=\"l.gif\" NAME=\"n\" ALT=\"A\" HSPACE=2 VSPACE=3 NOSAVE usemap=\"#m\" ");
  free(text);
  EditImageProps* copy = CopyImageProps(p);
  // Freeing the source before reading the copy shows that the copy owns its strings.
  FreeImageProps(p);
  EXPECT_STREQ(copy->lowAddress, "l.gif");
  // Built without a tag, so whatever is read back can only have come from the applied record.
  CEditImageElement image(nullptr, nullptr, 2, nullptr);
  image.ApplyImageProps(copy);
  FreeImageProps(copy);
  EXPECT_TRUE(image.SizeGiven());
  EditImageProps* back = image.ReadImageProps();
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->height, 6);
  EXPECT_STREQ(back->altText, "A");
  EXPECT_EQ(back->link, nullptr);
  FreeImageProps(back);
}

TEST(EditImage, LinkedImageWritesItsLinkAndStreamsIt) {
  EditLinkTable links;
  EditLinkRecord* link = FindOrAddLink(&links, "x.html", "target=\"t\"");
  Tag tag(P_IMAGE, "src=a.gif>");
  CEditImageElement image(nullptr, &tag.tag, 2, link);
  // FindOrAddLink and the image's constructor together leave two references on the record.
  EXPECT_EQ(link->refCount, 2);
  EXPECT_EQ(Written(&image), "<a href=\"x.html\" target=\"t\"><img SRC=\"a.gif\" ></a>");
  EXPECT_EQ(LayoutText(&image),
            "<11 HREF=\"x.html\" target=\"t\">|<14 SRC=\"a.gif\" BORDER=-1  HEIGHT=24 WIDTH=22 >|</11 >|");
  EditImageProps* p = image.ReadImageProps();
  ASSERT_NE(p->link, nullptr);
  EXPECT_STREQ(p->link->address, "x.html");
  FreeImageProps(p);

  CStreamOutMemory out;
  image.WriteRecord(&out);
  out.WriteInt32(0);
  CStreamInMemory in(out.Buffer(), out.Length());
  // Read without a parent, so the test owns the element and deletes it. The buffer can go at once
  // because the comparisons below use the element and not the stream.
  CEditElement* read = CEditElement::ReadElement(&in, nullptr);
  free(out.Buffer());
  ASSERT_NE(read, nullptr);
  ASSERT_TRUE(read->IsImage());
  auto* copy = static_cast<CEditImageElement*>(read);
  EXPECT_STREQ(copy->AttributeText(), image.AttributeText());
  EXPECT_EQ(copy->Placeholder(), image.Placeholder());
  delete read;
}

TEST(EditTarget, NameAndQuotesInTheIcon) {
  Tag tag(P_ANCHOR, "name='say \"hi\"' class=c>");
  CEditTargetElement target(nullptr, &tag.tag, 2);
  // Quotes inside the name are stored as entities, so the value can stand between double quotes
  // both here and in the icon's alt text.
  EXPECT_STREQ(target.TagData(), "NAME=\"say &quot;hi&quot;\" class=\"c\" >");
  EXPECT_NE(strstr(target.DisplayText(), "alt=\"say &quot;hi&quot;\">"), nullptr);
  EXPECT_EQ(Written(&target), "<a NAME=\"say &quot;hi&quot;\" class=\"c\"></a>");
  // Renaming replaces NAME and keeps the other attributes. GetTargetName hands out a string that
  // the caller frees.
  target.SetTargetName("top", 2);
  char* name = target.GetTargetName();
  EXPECT_STREQ(name, "top");
  free(name);
  EXPECT_STREQ(target.TagData(), "NAME=\"top\" class=\"c\" >");
}

TEST(EditLayer, WrittenAsALayerAndLaidOutAsMeta) {
  CEditLayerElement layer;
  EditLayerData data;
  data.attributes = strdup("left=10 top=\"20\"");
  layer.SetData(data);
  // The layer keeps its own copy of the attributes: the test's string is gone before anything is
  // written, and GetData returns another string for the caller to free.
  free(data.attributes);
  auto* c = CEditContainerElement::NewImplicit(&layer, 1);
  new CEditTextElement(c, "in");
  EXPECT_EQ(layer.TagType(), P_META);
  std::string html = Written(&layer);
  // Searching backwards from position 0 can match only at the start, so this checks how the text
  // begins.
  EXPECT_EQ(html.rfind("\n<layer left=10 top=\"20\">", 0), 0u) << html;
  EXPECT_NE(html.find("</layer>\n"), std::string::npos) << html;
  EditLayerData back = layer.GetData();
  EXPECT_STREQ(back.attributes, "left=10 top=\"20\"");
  free(back.attributes);
  PARSE_Tag* tags = layer.MakeStartTags(0);
  EXPECT_EQ(tags->type, P_META);
  free(tags->text);
  free(tags);
  // Asked again because neither writing the layer nor making its layout tags may leave another
  // type behind.
  EXPECT_EQ(layer.TagType(), P_META);

  CEditElement root(nullptr, P_BLOCKQUOTE);
  auto* inner = new CEditLayerElement;
  inner->AppendUnder(&root);
  (new CEditTextElement(nullptr, "loose"))->AppendUnder(inner);
  // The layer is the root's only child at this point, so the containers found before and after it
  // were both added by CompleteLoad.
  inner->CompleteLoad(nullptr);
  EXPECT_EQ(inner->Child(), nullptr);  // a loose leaf is deleted
  EXPECT_TRUE(root.Child()->IsContainer());
  EXPECT_TRUE(inner->Next() && inner->Next()->IsContainer());
}

}  // namespace
