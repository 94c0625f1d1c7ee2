// Event objects as scripts see them: made by new Event() or over a posted
// record, their fields and constants, and handleEvent / routeEvent.
#include "docscript/tests/lktest.h"

#include <string>

namespace {

class EventObjectTest : public lktest::ScriptTest {
 protected:
  std::string Run(const std::string& text) {
    auto e = lktest::Eval(&window, text);
    return e.success ? e.text : "<failed>";
  }
};

TEST_F(EventObjectTest, ANewEventHasNoTypeAndZeroCoordinates) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"var e = new Event(); e.type", "unknown event"},
      {"[e.x, e.y, e.layerX, e.pageY, e.screenX, e.which, e.modifiers].join()", "0,0,0,0,0,0,0"},
      {"e.type = 'Click'; e.type", "click"},
      {"e.modifiers = 3.7; e.type = 'dblclick'; e.target = 1; e.data = 2; e.modifiers", "3"},
      {"e.type = 'nothing such'; e.type", "dblclick"},
      {"e.x = '12'; [e.x, e.width, e.layerX].join()", "12,12,12"},
      {"[Event.CLICK, Event.MOUSEDOWN, Event.BACK, Event.SHIFT_MASK, Event.XFER_DONE].join()",
       "64,1,536870912,4,2097152"},
      {"Event.CLICK = 5; Event.CLICK", "64"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.text), c.expected) << c.text;
  // A type that is not a string fails the script.
  EXPECT_EQ(Run("e.type = 5; 'went on'"), "<failed>");
  EXPECT_EQ(Run("e.type"), "dblclick");
}

TEST_F(EventObjectTest, ARecordsFieldsAndItsDragData) {
  static char first[] = "file:/tmp/a", second[] = "file:/tmp/b";
  static char* data[] = {first, second};
  lktest::OnScriptThread(&window, [](ViewContext* c) {
    LkDecoder* d = lk::GetDecoder(c);
    lk_Event record{};
    record.type = LK_DRAGDROP;
    record.x = 5;
    record.pageY = 7;
    record.screenX = 9;
    record.which = 2;
    record.modifiers = LK_SHIFT_MASK;
    record.data = data;
    record.dataCount = 2;
    ScriptObject* o = lk_NewEventObject(d->cx, d, &record);
    ASSERT_NE(o, nullptr);
    js_PutNamedProperty(d->cx, d->window, "drag", js_ObjectValue(o), nullptr, nullptr, 0);
    lk::PutDecoder(d);
  });
  EXPECT_EQ(Run("[drag.type, drag.x, drag.pageY, drag.screenX, drag.which, drag.modifiers].join()"),
            "dragdrop,5,7,9,2,4");
  // Dropped file names are the user's: only a reading privilege sees them.
  EXPECT_EQ(Run("typeof drag.data"), "undefined");
}

TEST_F(EventObjectTest, HandleEventRunsTheObjectsOwnHandler) {
  EXPECT_EQ(Run("var o = {onclick: function(e) { note('clicked ' + e.type); return 7 }};"
                "o.h = Event.prototype.constructor; var ev = new Event(); ev.type = 'click';"
                "var r = EventReceiver.prototype.handleEvent.call(o, ev); r"),
            "7");
  ASSERT_EQ(lktest::Notes().size(), 1u);
  EXPECT_EQ(lktest::Notes()[0], "clicked click");
  // Not an Event: the incompatible-object error.
  EXPECT_EQ(Run("EventReceiver.prototype.handleEvent.call(o, {})"), "<failed>");
  // Without exactly one argument nothing happens.
  EXPECT_EQ(Run("typeof EventReceiver.prototype.handleEvent.call(o)"), "undefined");
}

}  // namespace
