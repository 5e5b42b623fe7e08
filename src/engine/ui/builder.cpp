/*
 * Assembles UI subtrees by creating scene objects and adding the components each widget needs.
 * Canvases are made without a parent; the other makers build on NewElement, which parents the
 * object and copies the Place into its RectTransform. The caller's placement therefore lands on
 * the outermost object, which is also the one returned. Compound widgets add children under it and
 * hand their rects to the widget's component.
 */
#include "engine/ui/builder.h"

namespace ve::ui {

GameObject& NewCanvas(Engine& e, std::string name, int sort_order) {
  GameObject& o = e.CreateObject(std::move(name));
  o.AddComponent<Canvas>().sortOrder = sort_order;
  return o;
}

GameObject& NewElement(Engine& e, std::string name, GameObject& parent, const Place& p) {
  GameObject& o = e.CreateObject(std::move(name), &parent);
  auto& rt = o.AddComponent<RectTransform>();
  rt.anchorMin = p.anchorMin;
  rt.anchorMax = p.anchorMax;
  rt.pivot = p.pivot;
  rt.anchoredPosition = p.pos;
  rt.sizeDelta = p.size;
  return o;
}

GameObject& NewImage(Engine& e, std::string name, GameObject& parent, const Place& p, Color c, float radius) {
  GameObject& o = NewElement(e, std::move(name), parent, p);
  o.AddComponent<Image>(c, radius);
  return o;
}

GameObject& NewText(Engine& e, std::string name, GameObject& parent, const Place& p, std::string text, int size,
                    Color c, TextAnchor align, bool bold) {
  GameObject& o = NewElement(e, std::move(name), parent, p);
  auto& t = o.AddComponent<Text>(std::move(text), size, c, align);
  t.bold = bold;
  return o;
}

GameObject& NewButton(Engine& e, std::string name, GameObject& parent, const Place& p, std::string label, Color bg,
                      Color fg, float radius, int font_size) {
  GameObject& o = NewImage(e, std::move(name), parent, p, bg, radius);
  o.AddComponent<Button>();
  // The label stretches over the button less 12 units at each side, so a 200 wide button leaves it
  // 176. With wrap off, a long label is not broken to fit.
  NewText(e, "Label", o, Fill(12, 0, 12, 0), std::move(label), font_size, fg, TextAnchor::MiddleCenter, true)
      .GetComponent<Text>()
      ->wrap = false;
  return o;
}

GameObject& NewSlider(Engine& e, std::string name, GameObject& parent, const Place& p, Color track, Color fill,
                      Color handle) {
  GameObject& o = NewElement(e, std::move(name), parent, p);
  auto& s = o.AddComponent<Slider>();
  // Proportions come from the size in p, so it needs a fixed height, not a vertical stretch: 50
  // gives an 18 tall track with radius 9 and a 50 x 50 handle with radius 25, a full circle.
  const float h = p.size.y;
  // The track is thinner than the touch area; the slider itself takes hits.
  NewImage(e, "Track", o, {{0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, h * 0.36f}}, track, h * 0.18f)
      .GetComponent<Image>()->raycastTarget = false;
  // Zero width at first; the left pivot makes it grow rightwards when widened.
  GameObject& f = NewImage(e, "Fill", o, {{0, 0.5f}, {0, 0.5f}, {0, 0.5f}, {0, 0}, {0, h * 0.36f}}, fill, h * 0.18f);
  f.GetComponent<Image>()->raycastTarget = false;
  GameObject& hnd = NewImage(e, "Handle", o, {{0, 0.5f}, {0, 0.5f}, {0.5f, 0.5f}, {0, 0}, {h, h}}, handle, h * 0.5f);
  hnd.GetComponent<Image>()->raycastTarget = false;
  s.fillRect = f.GetComponent<RectTransform>();
  s.handleRect = hnd.GetComponent<RectTransform>();
  return o;
}

GameObject& NewScrollView(Engine& e, std::string name, GameObject& parent, const Place& p, float extent,
                          RectTransform** content_out, bool horizontal) {
  GameObject& o = NewElement(e, std::move(name), parent, p);
  o.AddComponent<RectMask>();
  auto& sv = o.AddComponent<ScrollView>();
  sv.vertical = !horizontal;
  sv.horizontal = horizontal;
  // Pinned to the left or top edge and stretched across the other axis by its anchors, so only the
  // scroll axis needs a size.
  Place cp = horizontal ? Place{{0, 0}, {0, 1}, {0, 0.5f}, {0, 0}, {extent, 0}}
                        : Place{{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, extent}};
  GameObject& c = NewElement(e, "Content", o, cp);
  sv.content = c.GetComponent<RectTransform>();
  if (content_out) *content_out = c.GetComponent<RectTransform>();
  return o;
}

}  // namespace ve::ui
