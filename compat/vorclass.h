// The core class part of our widget classes. Every class here compresses
// motion, exposure and enter/leave events, ignores visibility and inherits
// realize, resize, expose, set-values-almost, translations and geometry
// queries unless it names its own; a class states only what it adds.
#pragma once

#include <X11/IntrinsicP.h>

// A class table (actions, resources) with its length, taken from the array.
template <typename T>
struct VorTable {
  T* items = nullptr;
  Cardinal count = 0;
  VorTable() = default;
  template <size_t N>
  VorTable(T (&array)[N]) : items(array), count(N) {}
};

struct VorCoreClass {
  WidgetClass superclass;
  const char* class_name;
  Cardinal widget_size;
  XtProc class_initialize = nullptr;
  XtWidgetClassProc class_part_initialize = nullptr;
  XtInitProc initialize = nullptr;
  XtRealizeProc realize = XtInheritRealize;
  VorTable<XtActionsRec> actions = {};
  VorTable<XtResource> resources = {};
  XtWidgetProc destroy = nullptr;
  XtWidgetProc resize = XtInheritResize;
  XtExposeProc expose = XtInheritExpose;
  XtSetValuesFunc set_values = nullptr;
  XtArgsProc get_values_hook = nullptr;
  const char* tm_table = XtInheritTranslations;
  XtGeometryHandler query_geometry = XtInheritQueryGeometry;
};

inline CoreClassPart VorMakeCoreClass(const VorCoreClass& c) {
  return {
      c.superclass,
      const_cast<char*>(c.class_name),
      c.widget_size,
      c.class_initialize,
      c.class_part_initialize,
      False,  // class_inited
      c.initialize,
      nullptr,  // initialize_hook
      c.realize,
      c.actions.items,
      c.actions.count,
      c.resources.items,
      c.resources.count,
      NULLQUARK,
      True,  // compress_motion
      XtExposeCompressMaximal,
      True,   // compress_enterleave
      False,  // visible_interest
      c.destroy,
      c.resize,
      c.expose,
      c.set_values,
      nullptr,  // set_values_hook
      XtInheritSetValuesAlmost,
      c.get_values_hook,
      nullptr,  // accept_focus
      XtVersion,
      nullptr,  // callback_private
      const_cast<char*>(c.tm_table),
      c.query_geometry,
      nullptr,  // display_accelerator
      nullptr,  // extension
  };
}
