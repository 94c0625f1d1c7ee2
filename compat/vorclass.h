// The core class part of our widget classes. Every class here compresses
// motion, exposure and enter/leave events, ignores visibility and inherits
// realize, resize, expose, set-values-almost, translations and geometry
// queries unless it names its own; a class states only what it adds.
#pragma once

#include <X11/IntrinsicP.h>

struct VorCoreClass {
  WidgetClass superclass;
  const char* class_name;
  Cardinal widget_size;
  XtProc class_initialize = nullptr;
  XtWidgetClassProc class_part_initialize = nullptr;
  XtInitProc initialize = nullptr;
  XtRealizeProc realize = XtInheritRealize;
  XtActionList actions = nullptr;
  Cardinal num_actions = 0;
  XtResourceList resources = nullptr;
  Cardinal num_resources = 0;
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
      c.actions,
      c.num_actions,
      c.resources,
      c.num_resources,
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
