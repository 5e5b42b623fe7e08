// Runtime helpers SDL's audio code calls by name: pulled in through a
// function the game calls once at start.
mergeInto(LibraryManager.library, {
  vellora_web_keep_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  vellora_web_keep_helpers: function () {},
});
