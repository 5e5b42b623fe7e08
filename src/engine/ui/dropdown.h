// Drop-down list: shows the chosen option; a tap opens the options in a
// list above the rest of the UI (with a scroll view when there are many);
// choosing one closes it and fires onValueChanged; a tap outside closes it.
// The list is built once (again only when the options change) and hidden
// between openings, so opening it makes no objects.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/handle.h"
#include "engine/ui/element.h"

namespace ve {

class Text;

class Dropdown : public UiElement {
 public:
  std::vector<std::string> options;
  std::function<void(int)> onValueChanged;
  Ref<Text> captionText;
  bool interactable = true;
  int maxVisibleItems = 5;
  float itemHeight = 72;
  int fontSize = 30;
  float cornerRadius = 18;
  Color listColor = Color::Hex(0xFFFFFF);
  Color itemTextColor = Color::Hex(0x22223A);
  Color selectedColor = Color::Hex(0xE4EBFF);
  Color arrowColor = Color::Hex(0x5A5A78);

  int value() const { return value_; }
  // Out-of-range values are clamped to the options.
  void SetValue(int index, bool notify = true);
  void Show();
  void Hide();
  bool expanded() const { return open_ && list_.Alive(); }
  // The option rows while the list is open (tests tap them).
  GameObject* Item(int index) const;

  bool IsRaycastTarget() const override { return true; }
  bool WantsPress() const override { return true; }
  void OnPointerUp(const PointerEvent& ev) override;
  void Start() override;
  void OnDisable() override { Hide(); }
  void OnDestroy() override;
  void Draw(UiDrawContext& ctx) override;

 private:
  void RefreshCaption();
  // Makes the hidden list for the current options, unless it exists.
  void Build();
  void Place();
  int value_ = 0;
  bool open_ = false;
  std::vector<std::string> built_options_;
  ObjectHandle list_;
  ObjectHandle blocker_;
  std::vector<ObjectHandle> items_;
};

}  // namespace ve
