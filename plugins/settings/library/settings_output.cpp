/*
 * Passes the output settings to the renderer at two levels. writeSettings() fills the sequence:
 * the animation range, the file and image options, the frame list and the frame stamp.
 * writeSecondarySettings() fills a frame record from the same members, mostly where it still holds
 * zero. Strings and the frame list are handed over as new arrays that the record then holds, while
 * a stamp created here stays owned by the plug-in, which detaches it in renderEnd().
 */
#include "plugins/settings/library/settings_output.h"

#include <cstring>
#include <limits>
#include <new>

#include "sdk/utils/progress.h"

namespace nyra_Settings {

namespace {

// A new array holding the text, or null for none.
char* copyText(const CharString& s) {
  const char* text = s.cstr();
  // Null text stays null, but an empty string becomes a one-byte array holding the terminator, so
  // the two remain distinct.
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  // The extra byte is for the terminator: "abc" takes 4 bytes. The array form of new has to be
  // matched by delete[], as in replaceText().
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n + 1);
  return copy;
}

void replaceText(char*& field, const CharString& s) {
  delete[] field;
  // Cleared before copying because new may throw; otherwise the field would keep pointing at freed
  // memory and be deleted a second time later.
  field = nullptr;
  field = copyText(s);
}

}  // namespace

void SettingsOutput::parameters(ParamTable<SettingsOutput>& p) {
  using S = SettingsOutput;
  p.addParamInt("img_width", &S::img_width, 640, -1, "Output image width", "displayName=(Image width)");
  p.addParamInt("img_height", &S::img_height, 480, -1, "Output image height", "displayName=(Image height)");
  p.addParamFloat("img_pixelAspect", &S::img_pixelAspect, 1.0f, -1, "Output image pixel aspect",
                  "displayName=(Pixel aspect)");
  p.addParamString("img_file", &S::img_file, "", -1,
                   "Output image file - Note, if you are rendering to a tiled file format see img_rawFilePath",
                   "displayName=(File name)");
  p.addParamString("img_dir", &S::img_dir, "", -1, "Output image dir", "displayName=(Dir name)");
  p.addParamBool("img_file_needFrameNumber", &S::img_file_needFrameNumber, false, -1,
                 "If true, the frame number is added to the image file name");
  p.addParamBool("img_separateAlpha", &S::img_separateAlpha, false, -1,
                 "If true, the alpha channel will be written to a separate file");
  // Besides being copied to option3, this switch decides which file name writeSettings() uses:
  // nrimg_file when set, img_file when not.
  p.addParamBool("img_rawFile", &S::img_rawFile, false, -1,
                 "If true, Nyra will render to a tiled file format (.nrimg or .exr). This is automatically turned "
                 "on for file formats that only support tiled writing (like .nrimg)");
  p.addParamString("nrimg_file", &S::nrimg_file, "", -1,
                   "Output file if you choose to render to a tiled format like nrimg or exr");
  p.addParamInt("img_rawFileNFB", &S::img_rawFileNFB, 1, -1,
                "If writing to a tiled file format, specifies whether a memory NFB window should be displayed (0 - "
                "no memory NFB, 1 - full memory NFB, 2 - preview)");
  p.addParamDouble("anim_start", &S::anim_start, 0.0, -1, "Start of animation range",
                   "displayName=(Start animation)");
  p.addParamDouble("anim_end", &S::anim_end, 1.0, -1, "End of animation range", "displayName=(End animation)");
  p.addParamInt("frame_start", &S::frame_start, 0, -1, "The frame number at the start of the animation range",
                "displayName=(Frame start)");
  p.addParamFloat("frames_per_second", &S::frames_per_second, 1.0f, -1, "Number of frames per unit time",
                  "displayName=(Frames per unit time)");
  // No member is bound (nullptr), because the value is a list; writeFrameList() looks it up by
  // name. The name must therefore match there, and the count argument is 0 instead of the -1 used
  // for single values.
  p.addParamInt("frames", nullptr, 0, 0,
                "List of frames to be rendered. May contain intervals in the form of lists with start and end frame");
  p.addParamFloat("rgn_left", &S::rgn_left, 0.0f, -1, "Image output region left coord",
                  "displayName=(Image output region left coord)");
  p.addParamFloat("rgn_width", &S::rgn_width, 640.0f, -1, "Image output region width",
                  "displayName=(Image output region width)");
  p.addParamFloat("rgn_top", &S::rgn_top, 0.0f, -1, "Image output region top coord",
                  "displayName=(Image output region top coord)");
  p.addParamFloat("rgn_height", &S::rgn_height, 480.0f, -1, "Image output region height",
                  "displayName=(Image output region height)");
  p.addParamInt("bmp_width", &S::bmp_width, 640, -1, "Output bitmap width", "displayName=(Bitmap width)");
  p.addParamInt("bmp_height", &S::bmp_height, 480, -1, "Output bitmap height", "displayName=(Bitmap height)");
  p.addParamInt("r_left", &S::r_left, 0, -1, "Bitmap output region left coord",
                "displayName=(Bitmap output region left coord)");
  p.addParamInt("r_width", &S::r_width, 640, -1, "Bitmap output region width",
                "displayName=(Bitmap output region width)");
  p.addParamInt("r_top", &S::r_top, 0, -1, "Bitmap output region top coord",
                "displayName=(Bitmap output region top coord)");
  p.addParamInt("r_height", &S::r_height, 480, -1, "Bitmap output region height",
                "displayName=(Bitmap output region height)");
  p.addParamBool("frame_stamp_enabled", &S::frame_stamp_enabled, false, -1, "true to enable the NFB frame stamp");
  p.addParamString("frame_stamp_text", &S::frame_stamp_text, "", -1, "Frame stamp text");
}

SettingsOutput::SettingsOutput(NyraPluginDesc* desc) : NyraRenderSettings(desc) { bindParameters(this); }

SettingsOutput::~SettingsOutput() { delete frameStamp; }

void SettingsOutput::writeSettings(NyraSequenceData* sequence) {
  if (paramList) paramList->cacheParams(0.0, TracePoint(0.0, 0.0, 0.0));
  if (!sequence) return;
  // The range sits on the sequence itself, so it is written before the options interface is
  // requested and does not depend on it.
  sequence->animStart = anim_start;
  sequence->animEnd = anim_end;
  outputOptions = static_cast<SequenceDataOutputOptions*>(sequence->newInterface(EXT_SDATA_OUTPUT_OPTIONS));
  // A missing options interface costs the file options and the frame list, but the stamp uses
  // another interface and is still written.
  if (!outputOptions) {
    if (sequence->progress) sequence->progress->logInfo("%s", "[SettingsOutput] Cannot get EXT_SDATA_OUTPUT_OPTIONS interface.\n");
    writeFrameStamp(sequence);
    return;
  }
  SequenceDataOutputOptions& o = *outputOptions;
  o.imgWidth = img_width;
  o.imgHeight = img_height;
  // The old string is freed with delete[], so whatever fills text1 or text2 has to allocate it
  // with new[].
  replaceText(o.text1, img_rawFile ? nrimg_file : img_file);
  replaceText(o.text2, img_dir);
  // Cleared first so that a flag left from an earlier write goes away. With option2 at 7 and the
  // switch off the result is 3; with it on, 7. The other bits are kept.
  o.option2 &= ~4;
  if (img_file_needFrameNumber) o.option2 |= 4;
  o.option3 = img_rawFile;
  o.option4 = img_rawFileNFB;
  o.firstFrame = frame_start;
  o.fps = frames_per_second;
  o.pixelAspect = img_pixelAspect;
  // This bit has the opposite sense: it is set when alpha is not separate. An option2 of 5 becomes
  // 7 without separate alpha and stays 5 with it.
  if (img_separateAlpha)
    o.option2 &= ~2;
  else
    o.option2 |= 2;
  writeFrameList(sequence, o);
  writeFrameStamp(sequence);
}

// A stamp the sequence already has is updated and stays the sequence's.
void SettingsOutput::writeFrameStamp(NyraSequenceData* sequence) {
  auto* stamp = static_cast<SequenceDataFrameStamp*>(sequence->newInterface(EXT_SDATA_FRAMESTAMP));
  if (!stamp) {
    // The nothrow form makes a lack of memory mean no stamp rather than an exception that stops
    // the settings being written.
    auto* own = new (std::nothrow) FrameStamp;
    if (!own) return;
    // The new stamp is attached before the old one is dropped, so if the sequence refuses it, it
    // is deleted here and the previous stamp stays in place.
    if (!sequence->addInterface(own, 0)) {
      delete own;
      return;
    }
    // Has to come before the two assignments, as it deletes whatever frameStamp points to and
    // clears both members.
    dropFrameStamp();
    frameStamp = own;
    stampSequence = sequence;
    stamp = own;
  }
  stamp->setText(frame_stamp_text.cstr(), kMaxStampText);
  stamp->enabled = frame_stamp_enabled;
}

// The stamp leaves the sequence it was attached to: the renderer's own sequence, unless the
// plug-in wrote the settings of another one since.
void SettingsOutput::renderEnd(NyraRenderer*) { dropFrameStamp(); }

void SettingsOutput::dropFrameStamp() {
  // Makes repeated calls harmless, for instance when no stamp was ever created or it has already
  // been dropped.
  if (!frameStamp) return;
  // Removal comes before the delete so that the sequence does not keep a pointer to a freed
  // object. It needs stampSequence to be still alive.
  if (stampSequence) stampSequence->removeInterface(frameStamp);
  delete frameStamp;
  frameStamp = nullptr;
  stampSequence = nullptr;
}

// The frames parameter holds single frames and [start, end] ranges; an empty list keeps the
// record's frames, and so does a list too long for the record (with a log line).
void SettingsOutput::writeFrameList(NyraSequenceData* sequence, SequenceDataOutputOptions& options) {
  // Without a parameter list or the parameter, the count is 0, the total stays 0 and the function
  // returns without touching the record.
  NyraPluginParameter* p = paramList ? paramList->getParam("frames") : nullptr;
  const int n = p ? p->getCount(0.0) : 0;
  // First pass: count the frames so that one array of the right size can be allocated. The entries
  // 3, [5, 7] and [9, 8] give 1 + 3 + 0 = 4, as a reversed range adds nothing. The sum is a long
  // long because one range of ints can already exceed an int.
  long long total = 0;
  for (int i = 0; i < n; i++) {
    if (p->openList(i)) {
      const long long start = p->getInt(0, 0.0), end = p->getInt(1, 0.0);
      // The opened entry is closed before going on, so the next index again refers to the outer
      // list.
      p->closeList(i);
      if (end >= start) total += end - start + 1;
    } else {
      total++;
    }
  }
  if (total <= 0) return;
  // frameCount is an int, so a larger total is not even tried; it takes the same path as a failed
  // allocation.
  int* list = total <= std::numeric_limits<int>::max() ? new (std::nothrow) int[static_cast<size_t>(total)] : nullptr;
  if (!list) {
    if (sequence->progress)
      sequence->progress->logInfo("[SettingsOutput] Cannot hold a list of %lld frames; keeping the previous list.\n",
                                  total);
    return;
  }
  // Second pass: must accept the same entries as the first, or it would write past the array or
  // leave part of it unset. The example above gives 3, 5, 6, 7.
  int* at = list;
  for (int i = 0; i < n; i++) {
    if (p->openList(i)) {
      const int start = p->getInt(0, 0.0), end = p->getInt(1, 0.0);
      p->closeList(i);
      // The counter is wider than int so that a range ending at the largest int still finishes; an
      // int counter would overflow on the last step.
      for (long long f = start; f <= end; f++) *at++ = static_cast<int>(f);
    } else {
      *at++ = p->getInt(i, 0.0);
    }
  }
  // The old list is released once the new one is complete, so the early returns above leave it
  // usable. The record's list must come from new[].
  delete[] options.frameList;
  options.frameList = list;
  options.frameCount = static_cast<int>(total);
}

void SettingsOutput::writeSecondarySettings(NyraFrameData* frame) {
  if (!frame) return;
  // The aspect is overwritten unconditionally, unlike the sizes and regions below. The members are
  // used as they stand, with no refresh in this method.
  frame->devAspect = img_pixelAspect;
  // Zero counts as unset. A bmpWidth of 800 is kept, while 0 becomes bmp_width, 640 by default.
  // The parameter must also exist in the list, otherwise the field stays 0.
  auto unsetInt = [&](int& field, int value, const char* name) {
    if (field == 0 && paramList && paramList->getParam(name)) field = value;
  };
  auto unsetFloat = [&](float& field, float value, const char* name) {
    if (field == 0.0f && paramList && paramList->getParam(name)) field = value;
  };
  // The frame record's two words after the float region hold the image size.
  unsetInt(frame->extraInt1, img_width, "img_width");
  unsetInt(frame->extraInt2, img_height, "img_height");
  unsetInt(frame->bmpWidth, bmp_width, "bmp_width");
  unsetInt(frame->bmpHeight, bmp_height, "bmp_height");
  // The rgn fields are floats and the r fields below are ints, hence the two helpers. A left or
  // top edge of 0 also counts as unset and takes the plug-in's value.
  unsetFloat(frame->rgnLeft, rgn_left, "rgn_left");
  unsetFloat(frame->rgnWidth, rgn_width, "rgn_width");
  unsetFloat(frame->rgnTop, rgn_top, "rgn_top");
  unsetFloat(frame->rgnHeight, rgn_height, "rgn_height");
  unsetInt(frame->rLeft, r_left, "r_left");
  unsetInt(frame->rWidth, r_width, "r_width");
  unsetInt(frame->rTop, r_top, "r_top");
  unsetInt(frame->rHeight, r_height, "r_height");
}

}  // namespace nyra_Settings
