// A window's pixels against a picture stored as a P6 file beside the test.
// Header only; plain Xlib; test code only.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cvtest {

// The window's area (x, y, width, height) as RGB bytes, and the stored
// picture at path of the same size; CV_WRITE_REFERENCE=1 stores the area as
// the picture first. False when the area cannot be read or the picture is
// missing or of another size.
inline bool ReadAgainstReference(Display* display, Window window, int x, int y, int width, int height,
                                 const std::string& path, std::vector<unsigned char>* rgb,
                                 std::vector<unsigned char>* reference) {
  XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return false;
  rgb->clear();
  rgb->reserve(static_cast<size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      unsigned long p = XGetPixel(image, col, row);
      rgb->push_back((p >> 16) & 0xff);
      rgb->push_back((p >> 8) & 0xff);
      rgb->push_back(p & 0xff);
    }
  XDestroyImage(image);
  if (getenv("CV_WRITE_REFERENCE")) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb->data()), static_cast<std::streamsize>(rgb->size()));
  }
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || w != width || h != height || maxval != 255) return false;
  in.get();
  reference->assign(rgb->size(), 0);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(reference->data()), static_cast<std::streamsize>(reference->size())));
}

// How far two pixels' channels differ, summed.
inline int ChannelDistance(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, size_t i) {
  return abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]);
}

// The pixels of the window's area (x, y, width, height) against the P6
// picture stored at path: how many differ by more than tolerance (the sum of
// the three channels' differences), or -1 when the picture is missing, of
// another size, or the area cannot be read. CV_WRITE_REFERENCE=1 stores the
// area as the picture first.
inline int PixelsDifferingFromReference(Display* display, Window window, int x, int y, int width, int height,
                                        const std::string& path, int tolerance = 48) {
  std::vector<unsigned char> rgb, reference;
  if (!ReadAgainstReference(display, window, x, y, width, height, path, &rgb, &reference)) return -1;
  int differing = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (ChannelDistance(rgb, reference, i) > tolerance) ++differing;
  return differing;
}

}  // namespace cvtest
