/*
 * Holds the fixed wording about the group: song titles, members, their profiles, the quiz and the
 * rhythm songs' titles. It is data only, and an entry's place in its array is its identity, so
 * inserting, removing or sorting entries changes what an index means. The tables also lean on each
 * other: profiles follow the order of the member names, and quiz answers restate facts from the
 * profiles and song notes, with nothing in the code to check that they agree. A change to one fact
 * therefore has to be carried through by hand.
 */
#include "content/texts.h"

namespace content {

// The trailing numbers are the array indices, 0 to 92. Titles are not unique: 8 and 48 are both
// "Paper Lanterns", so a song has to be told apart by index, and comparing titles would take one
// recording for the other. Keep the comma after each title: without the first one, the two
// literals join into "Midnight BicycleOrange Skyline" at 0, "Seven Doors" slides to 1, and the
// last element is left an empty view, all without a compile error.
const std::string_view kSongTitles[kSongCount] = {
    "Midnight Bicycle",      // 0
    "Orange Skyline",        // 1
    "Seven Doors",           // 2
    "Silver Lining Road",    // 3
    "Moonlit Arcade",        // 4
    "Glass Orbit",           // 5
    "Tidewater",             // 6
    "Starlight Postcard",    // 7
    "Paper Lanterns",        // 8  debut single, 2014
    "Honey and Thunder",     // 9
    "Northbound Train",      // 10
    "Velvet Echo",           // 11
    "Sunday Satellite",      // 12
    "Firefly Parade",        // 13
    "Cloud Diver",           // 14
    "Summer Frequency",      // 15
    "Lemon Drop Sky",        // 16
    "Blue Hour",             // 17
    "Neon Garden",           // 18
    "Afterglow Avenue",      // 19
    "Little Comet",          // 20
    "Rain on the Roof",      // 21
    "Golden Compass",        // 22
    "Polaroid Heart",        // 23
    "Wildflower Radio",      // 24
    "Crystal Tide",          // 25
    "Snow Globe Town",       // 26
    "Runaway Kite",          // 27
    "Daydream Station",      // 28
    "Marble Moon",           // 29
    "Coral Lights",          // 30
    "Midsummer Letter",      // 31
    "Lighthouse Keeper",     // 32
    "Violet Signal",         // 33
    "Sugar Rush Hour",       // 34
    "Origami Promise",       // 35
    "Electric Meadow",       // 36
    "Lantern Bay",           // 37
    "Stardust Bakery",       // 38
    "Whisper Network",       // 39
    "Ocean Clock",           // 40
    "Maple Street Morning",  // 41
    "Cinnamon Stars",        // 42
    "Red Kite Sky",          // 43
    "Echo Valley",           // 44
    "Dandelion Wish",        // 45
    "Night Swim",            // 46
    "Tangerine Tuesday",     // 47
    "Paper Lanterns",        // 48  fifth-anniversary re-recording, 2019
    "Frozen Fireworks",      // 49
    "Mirror Maze",           // 50
    "Secret Orchard",        // 51
    "Starboard Side",        // 52
    "Rooftop Picnic",        // 53
    "Meteor Shower Club",    // 54
    "Pinwheel",              // 55
    "Saturday Sparks",       // 56
    "Winter Carousel",       // 57
    "Bright Side Bus",       // 58
    "Twilight Ferry",        // 59
    "Lucky Pebble",          // 60
    "Seashell Phone",        // 61
    "Cosmic Lullaby",        // 62
    "Orbit Around You",      // 63
    "Pastel Thunder",        // 64
    "Campfire Code",         // 65
    "Hummingbird",           // 66
    "Open Window",           // 67
    "Starfruit",             // 68
    "Falling Upward",        // 69
    "Jade River",            // 70
    "Prism",                 // 71
    "Ferris Wheel Wishes",   // 72
    "Dawn Chorus",           // 73
    "Kaleidoscope Town",     // 74
    "Breeze Block",          // 75
    "Comet Tail Waltz",      // 76
    "Quiet Fireworks",       // 77
    "Moonstone",             // 78
    "Skyline Serenade",      // 79
    "Gravity Games",         // 80
    "Lavender Letters",      // 81
    "Snowfall Signal",       // 82
    "Ripple Effect",         // 83
    "Aurora Steps",          // 84
    "Wind-Up Heart",         // 85
    "Tiny Galaxy",           // 86
    "Sunflower Sprint",      // 87
    "Echoes of Seven",       // 88
    "Starlit Homework",      // 89
    "Last Tram Home",        // 90
    "Lumens",                // 91  the fan song
    "Seven Doors to Summer", // 92  web drama theme
};

// Same order as the rows of kProfiles, so one index serves both: 2 is Leto here and there. A
// reorder has to be made in both tables.
const std::string_view kMembers[kMemberCount] = {
    "Arin", "Juno", "Leto", "Mira", "Suri", "Teo", "Yena",
};

// The numbers are birth year, month, day, then the year the member became a trainee: Juno's 1995,
// 1, 9 is the quiz's "January 9, 1995", and Leto's 2010 answers its trainee question. Wrong
// choices come from here too, as the other three birthdays offered are those of Leto, Mira and
// Suri. An edit can thus spoil a question: a second 2010 among Mira, Juno or Arin would give it
// two right answers.
const MemberProfile kProfiles[kMemberCount] = {
    {"Arin", 1993, 3, 3, 2008, "Captain, Big Sister Lantern", "leader, main vocal"},
    {"Juno", 1995, 1, 9, 2011, "Human Metronome, Juju", "main dancer, choreographer"},
    {"Leto", 1994, 7, 17, 2010, "Dolphin, Island Boy", "vocal, former junior swimming champion"},
    {"Mira", 1994, 9, 22, 2007, "Night Owl, Professor", "rapper, lyricist"},
    {"Suri", 1996, 5, 30, 2009, "Strings, Mozart Jr.", "vocal, violinist"},
    {"Teo", 1997, 11, 12, 2012, "Little Fox, Sunny", "lead dancer, visual"},
    {"Yena", 1999, 2, 4, 2013, "Baby Comet, Pudding", "youngest, vocal"},
};

// Right columns are fixed by the game: 1, 0, 3, 1, 2, 0, 3, 2, 1, 3.
const QuizRow kQuiz[kQuizCount] = {
    {"In which year did Vellora debut?", {"2013", "2014", "2015", "2016"}, 1},
    {"Who is the youngest member of Vellora?", {"Yena", "Teo", "Suri", "Mira"}, 0},
    {"Who is the oldest member of Vellora?", {"Leto", "Juno", "Mira", "Arin"}, 3},
    {"Which member was a junior swimming champion before becoming a trainee?",
     {"Mira", "Leto", "Teo", "Suri"}, 1},
    {"Which member plays the violin on Vellora's albums?", {"Juno", "Arin", "Suri", "Yena"}, 2},
    {"When is Juno's birthday?",
     {"January 9, 1995", "July 17, 1994", "September 22, 1994", "May 30, 1996"}, 0},
    {"Which member do fans call \"Little Fox\" and \"Sunny\"?", {"Arin", "Yena", "Juno", "Teo"}, 3},
    {"What was the name of Vellora's first solo concert tour?",
     {"Glass Orbit Tour", "Tidewater Tour", "Lanternfall Tour", "Paper Moon Tour"}, 2},
    {"Which member became a trainee in 2010?", {"Mira", "Leto", "Juno", "Arin"}, 1},
    {"What is the name of Vellora's web drama?",
     {"Lanterns in the Rain", "Summer Frequency", "Glass Orbit", "Seven Doors to Summer"}, 3},
};

// A numbering of its own, apart from kSongTitles: 0 is a medley here and "Midnight Bicycle" there.
// There are 22 titles, and the "22 songs" on game 11's card in kGameRows is plain text, so it has
// to be edited along with this list.
const std::string_view kBeatSongTitles[kBeatSongCount] = {
    "Medley: Debut Days",
    "Medley: Glass Orbit Era",
    "Medley: Summer Hits",
    "Medley: Midnight Ballads",
    "Medley: Fan Favourites",
    "Pulse of Seven",
    "Neon Sprint",
    "Starlight Drive",
    "Jump the Moon",
    "Heartbeat Arcade",
    "Rhythm Lantern",
    "Skyward",
    "Double Dare",
    "Glow Stick Galaxy",
    "Tempo Tornado",
    "Bounce Back",
    "Step by Starlight",
    "Fever Orbit",
    "Clap for the Comets",
    "Turbo Tulip",
    "Spin the Skyline",
    "Beat of the Lumens",
};

}  // namespace content
