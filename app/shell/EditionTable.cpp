/*
 * Holds the strings of both editions as two function-local statics, built on the first call and
 * returned by reference, so a reference taken once stays valid for the rest of the program. The
 * edition in force picks one of them.
 */
#include "shell/Edition.h"

const TEditionValues& EditionValuesOf(bool divx) {
  // The initialisers follow the field order of TEditionValues; only the second set has Divx true.
  static const TEditionValues video{
      "kelvovideoconverter.ini", "kelvovideoformat.ini", "Kelvo Video Converter", " ver 1.70 ",
      "http://www.kelvo.example/video-converter/", "http://www.kelvo.example/video-converter/help/",
      "http://www.kelvo.example/download/kelvo-video-converter.deb", "http://www.kelvo.example/",
      "skin/videocover.jpg", ":/cover/videocover.png", "Kelvo DivX Converter", "http://www.kelvo.example/divx-converter/", false,
      "http://www.kelvo.example/kelvo/kelvonet.xml"};
  static const TEditionValues divxValues{
      "kelvodivxconverter.ini", "kelvodivxformat.ini", "Kelvo DivX Converter", " ver 1.30 ",
      "http://www.kelvo.example/divx-converter/", "http://www.kelvo.example/divx-converter/help/",
      "http://www.kelvo.example/download/kelvo-divx-converter.deb", "http://www.kelvo.example/",
      "skin/divxcover.jpg", ":/cover/divxcover.png", "Kelvo Video Converter", "http://www.kelvo.example/video-converter/", true,
      "http://www.kelvo.example/kelvo/kelvonet.xml"};
  return divx ? divxValues : video;
}
