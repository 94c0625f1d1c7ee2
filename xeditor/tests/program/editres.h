// A small client of the toolkit's resource-editor protocol, so that a test
// can read a running program's widget tree (names, classes, windows) from
// outside, as the resource editor does: the request travels as a selection
// the test owns, the answer as one the program takes over. Only the tree:
// requests naming a widget carry 32-bit widget ids, which name no widget of
// a 64-bit program. Header only; test code only.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace cvtest {

// Request does the exchange: it owns a selection, tells the program about it by a client message,
// hands over the request bytes when asked, and reads the answer once the program has taken the
// selection away. Tree then decodes those bytes with the Get helpers. Waiting takes events off the
// display's queue and drops those that don't match, so other code sharing the connection would
// lose its events.
class Editres {
 public:
  struct Node {
    std::vector<uint32_t> path;  // ids from the root to the widget
    std::string name, cls;
    uint32_t window = 0;  // 0 unrealized, 2 a gadget
  };

  // The window is never mapped; it exists to own the selection and to receive the reply property.
  explicit Editres(Display* display) : d_(display) {
    win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    // Without this mask ReadReply would never see the PropertyNotify events that announce the
    // pieces of an incremental transfer.
    XSelectInput(d_, win_, PropertyChangeMask);
    editres_ = XInternAtom(d_, "Editres", False);
    command_ = XInternAtom(d_, "EditresCommand", False);
    protocol_ = XInternAtom(d_, "EditresProtocol", False);
    clientValue_ = XInternAtom(d_, "EditresClientVal", False);
    // The process id keeps test processes running at the same time on one display from taking each
    // other's selection.
    selection_ = XInternAtom(d_, ("EditresComm" + std::to_string(getpid())).c_str(), False);
    property_ = XInternAtom(d_, "CV_EDITRES_REPLY", False);
    incr_ = XInternAtom(d_, "INCR", False);
  }
  // The display is borrowed, so it must still be open here.
  ~Editres() { XDestroyWindow(d_, win_); }
  Editres(const Editres&) = delete;
  Editres& operator=(const Editres&) = delete;

  // Holds the text of the latest failure; a later success does not clear it.
  const std::string& error() const { return error_; }

  // Every widget of the program that owns shell (one of its top-level
  // windows), popups included, parents before children.
  bool Tree(Window shell, std::vector<Node>* out) {
    std::string reply;
    if (!Request(shell, 0, "", &reply)) return false;
    size_t at = 0;
    uint16_t count = 0;
    if (!Get16(reply, &at, &count)) return Fail("short tree");
    // Cleared only once a count has arrived. If a later entry is cut short, the entries decoded
    // before it stay in the list although the result is false.
    out->clear();
    for (uint16_t i = 0; i < count; ++i) {
      Node n;
      uint16_t depth = 0;
      if (!Get16(reply, &at, &depth)) return Fail("short entry");
      // The path is a 16-bit count followed by that many 32-bit ids, so a depth of 3 takes 2 + 12
      // bytes.
      for (uint16_t k = 0; k < depth; ++k) {
        uint32_t id = 0;
        if (!Get32(reply, &at, &id)) return Fail("short path");
        n.path.push_back(id);
      }
      if (!GetString(reply, &at, &n.name) || !GetString(reply, &at, &n.cls) || !Get32(reply, &at, &n.window))
        return Fail("short entry");
      out->push_back(std::move(n));
    }
    return true;
  }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }
  // High byte first, as Get32 reads it: 300 becomes 00 00 01 2C.
  static void Put32(std::string* s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s->push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  // The position moves only on success. The casts matter where char is signed: bytes 01 90 give
  // 400, but a sign-extended 90 would overwrite the high byte.
  static bool Get16(const std::string& s, size_t* at, uint16_t* v) {
    if (*at + 2 > s.size()) return false;
    *v = static_cast<uint16_t>((static_cast<uint8_t>(s[*at]) << 8) | static_cast<uint8_t>(s[*at + 1]));
    *at += 2;
    return true;
  }
  static bool Get32(const std::string& s, size_t* at, uint32_t* v) {
    if (*at + 4 > s.size()) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v = (*v << 8) | static_cast<uint8_t>(s[*at + i]);
    *at += 4;
    return true;
  }
  // A 16-bit length, then that many bytes with no terminator. When the bytes run short, the
  // position has already passed the length.
  static bool GetString(const std::string& s, size_t* at, std::string* text) {
    uint16_t n = 0;
    if (!Get16(s, at, &n) || *at + n > s.size()) return false;
    *text = s.substr(*at, n);
    *at += n;
    return true;
  }

  bool NextEvent(XEvent* e, std::chrono::steady_clock::time_point deadline) {
    // XPending comes first because events already read into Xlib's queue no longer make the socket
    // readable, and poll would sleep past them. The loop repeats since a wakeup need not bring a
    // whole event.
    while (!XPending(d_)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
    XNextEvent(d_, e);
    return true;
  }

  // Reads the property the answer was put into, following an incremental
  // transfer when the answer is large.
  bool ReadReply(std::chrono::steady_clock::time_point deadline, std::string* out) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, and True deletes the property once it is fully read. For an
    // incremental transfer that deletion asks the sender for the first piece.
    if (XGetWindowProperty(d_, win_, property_, 0, 0x7FFFFFF, True, AnyPropertyType, &type, &format, &n, &after,
                           &data) != Success)
      return Fail("no reply property");
    if (type != incr_) {
      out->assign(reinterpret_cast<char*>(data), n);
      XFree(data);
      return type == protocol_ || Fail("reply of another type");
    }
    XFree(data);
    out->clear();
    for (;;) {
      XEvent e;
      if (!NextEvent(&e, deadline)) return Fail("incremental reply timed out");
      // Each deletion made here raises a PropertyNotify too, with state PropertyDelete, which must
      // not be taken for a new piece.
      if (e.type != PropertyNotify || e.xproperty.atom != property_ || e.xproperty.state != PropertyNewValue) continue;
      if (XGetWindowProperty(d_, win_, property_, 0, 0x7FFFFFF, True, AnyPropertyType, &type, &format, &n, &after,
                             &data) != Success)
        return Fail("incremental chunk lost");
      out->append(reinterpret_cast<char*>(data), n);
      XFree(data);
      // A piece of zero length marks the end of the transfer.
      if (n == 0) return true;
    }
  }

  bool Request(Window target, uint8_t op, const std::string& payload, std::string* reply) {
    // Starts at 1 and wraps from 255 to 0; the answer must carry the same number.
    const uint8_t ident = ++ident_;
    std::string request;
    request.push_back(static_cast<char>(ident));
    request.push_back(static_cast<char>(op));
    // Completes a six-byte header of ident, op and payload length; Tree's first request is 01 00
    // 00 00 00 00.
    Put32(&request, static_cast<uint32_t>(payload.size()));
    request += payload;
    // Ownership comes before the message, so the program finds an owner when it asks for the
    // selection.
    XSetSelectionOwner(d_, selection_, win_, CurrentTime);
    XEvent m{};
    m.xclient.type = ClientMessage;
    m.xclient.window = target;
    m.xclient.message_type = editres_;
    m.xclient.format = 32;
    m.xclient.data.l[0] = CurrentTime;
    m.xclient.data.l[1] = static_cast<long>(selection_);
    m.xclient.data.l[2] = ident;
    m.xclient.data.l[3] = 5;  // the protocol's version
    // With an empty event mask the server delivers the event to the client that created the target
    // window.
    XSendEvent(d_, target, False, NoEventMask, &m);
    XFlush(d_);
    // One limit covers the whole exchange, incremental pieces included.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string raw;
    for (;;) {
      XEvent e;
      if (!NextEvent(&e, deadline)) return Fail("no answer from the program");
      if (e.type == SelectionRequest && e.xselectionrequest.selection == selection_) {
        XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = r.requestor;
        notify.xselection.selection = r.selection;
        notify.xselection.target = r.target;
        notify.xselection.time = r.time;
        // None tells the requestor it was refused, and stays so for any target but the command.
        notify.xselection.property = None;
        if (r.target == command_) {
          // Older requestors may name no property; the convention is then to use the target atom
          // as the property.
          Atom property = r.property != None ? r.property : r.target;
          XChangeProperty(d_, r.requestor, property, protocol_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
          notify.xselection.property = property;
        }
        XSendEvent(d_, r.requestor, False, NoEventMask, &notify);
        XFlush(d_);
      } else if (e.type == SelectionClear && e.xselectionclear.selection == selection_) {
        // The program took the selection over: its answer is ready.
        XConvertSelection(d_, selection_, clientValue_, property_, win_, CurrentTime);
        XFlush(d_);
      } else if (e.type == SelectionNotify && e.xselection.selection == selection_) {
        if (e.xselection.property == None) return Fail("the program refused the answer's transfer");
        if (!ReadReply(deadline, &raw)) return false;
        break;
      }
    }
    // Six bytes are the answer's header, laid out like the request's with the result kind in place
    // of the op.
    if (raw.size() < 6 || static_cast<uint8_t>(raw[0]) != ident) return Fail("answer to another request");
    uint8_t kind = static_cast<uint8_t>(raw[1]);
    size_t at = 2;
    uint32_t length = 0;
    Get32(raw, &at, &length);
    *reply = raw.substr(6);
    // For this kind the body is the program's error text rather than data.
    if (kind == 1) return Fail("program says: " + *reply);
    if (kind == 2) return Fail("protocol version mismatch");
    return true;
  }

  Display* d_;
  Window win_;
  Atom editres_, command_, protocol_, clientValue_, selection_, property_, incr_;
  uint8_t ident_ = 0;
  std::string error_;
};

}  // namespace cvtest
