# The sample game: its start-up script (slot 0).
#
# A logo movie (A skips it), a title card with music, the title menu (New game asks in the dialog
# box), a scene of three pages in the main window over the lighthouse (a name plate, one line
# voiced, Ada blinking and talking), a choice of three answers with a sound on the choice, two
# short branches that set their own flags and show their own places, a closing picture; then the
# title card again. START on a page opens the cursor menu (Save, Load, History, Options, Title, Close);
# Continue in the title menu loads a save. Variable 10 names the part on screen (the end-to-end
# test waits for it): 1 the logo, 2 title card, 3 to 5 the pages, 6 the choice, 7 and 8 the
# branches, 9 the closing picture, 10 the title menu, 11 the new game's dialog, 12 the cursor
# menu, 13 the history, 14 the save grid, 15 a save made, 16 the effect theatre, 20 the options
# screen (script 364, from the title menu's Options and the cursor menu's), 40 to 45 and 130,
# 131 the extras (script 365 in slot 1: the Extras menu's lists and its screens), 90 the restart
# (script 367, BACK held on the title card). Flag 801 says the device holds the game's data (the
# Records list shows Data).
# Variable 11 holds the answer, 12 the
# rounds played, 14 the part the cursor menu was opened over, 18 and 19 the save grid's mode and
# answer, 210 its page; flag 12 is set once the text's sheets are in. What a save keeps of the story lies in
# the saved ranges: variable 300 the page, 301 the answer, flags 400 and 401 the way taken.
#
# A thread of display kind 1 shows the scene: effect slot 0 (variables 2400 to 2419) the
# full-screen picture, picture entry 0 (2600 to 2619) Ada, the movie at level 2, and colour
# overlay 1 (2340 to 2342) a black veil at level 40 that the thread fades towards variable 21 by
# 15 a frame. A second thread shows the message windows (display kind 0). Script 366 (slot 2)
# holds the story's scene: its changes of picture through the effect handlers, Ada's walk, the
# moments of the paths with their layers (variable 10 is 60 to 79 while one plays); script 368
# (slot 5) the sounds each path plays as its page opens. Script 367 (slot 4) holds the system
# lines: the save file's check at the title card, presence, achievements, the path's end beside
# the closing picture, the restart on BACK.
start:
  scenereset 0                   # a new game: flags, variables, settings, history, scene defaults
  scenereset 4                   # the section reset fills the drifting sprites' table; the scene
  scenereset 1                   # defaults again after it
  = var[1012] = 1                # the pad drives the text: A completes and advances, B hides it
  setflag 1842                   # the right shoulder and trigger skip (START opens the cursor menu)
  slotcreate 1, 29, 2048, 256    # the glyph sheet and the window sheet, loaded while the logo
  slotcreate 1, 30, 2048, 1024   # plays
  slotcreate 1, 0, 2048, 1024    # effect slot 0's picture (variable 1800 names slot 0)
  slotcreate 1, 10, 512, 512     # picture entry 0's sheet (variable 1850 names slot 10)
  slotcreate 1, 4, 2048, 1024    # the menu overlay's base picture and its sheet (slots 4, 9)
  slotcreate 1, 9, 1024, 1024
  msglayout 9, historylayout
  textbank 0, generaltexts       # the screens' own words: texts 11 to 25
  textbank 1, placetexts         # the places, for the cursor menu and the saves (variable 2300)
  msglayout 0, mainlayout
  msglayout 8, choicelayout
  = var[2408] = 1                # effect slot 0 at level 1, its picture from the top left,
  = var[2409] = 0                # drawn plainly (handler 0)
  = var[2411] = 0
  = var[2610] = 5                # Ada at level 5, her feet (the sheet's pivot) at 330, 700,
  = var[2600] = 330              # drawn by the plain kind (2)
  = var[2601] = 700
  = var[2615] = 2
  = var[1850] = 10
  = var[2882] = 2                # the movie at level 2
  = var[2342] = 40               # the veil over every level, black, opaque to begin with
  = var[2340] = 0
  = var[2341] = 255
  = var[21] = 255
  spawn 1, 0, layers
  spawn 2, 0, windows
  spawn 4, 0, menus
  spawn 5, 0, playmenu
  slotcreate 1, 31, 1024, 1024   # the save grid's thumbnails, its sheet and its backdrop
  slotcreate 1, 33, 2048, 1024
  slotcreate 1, 34, 2048, 1024
  = var[1735] = 0                # the backdrop's line-scan style
  = var[12] = 0
  spawn 6, 0, story              # the story runs in group 6, whose thread the saves keep
  end

story:
  self
  = var[1704] = word[7]          # the thread a save keeps the place of

logo:
  = var[2341] = 0                # the movie shows whole
  = var[21] = 0
  = var[10] = 1
  moviestart 0, 0, 1             # movie 0, skippable
  spawn 3, 0, sheets             # the text's sheets load meanwhile
  movie 0                        # until it ends or A skips it
  waitflag 0, 12                 # and the sheets are in (it waits while flag 12 is 0)
  = var[2341] = 255
  = var[21] = 255

title:
  callslot 2, 3                  # the story's layers at rest
  effectload 1, 6                # the title picture (bank 0, picture 6) into effect slot 0
  setflag 2400                   # effect slot 0 shown
  imageload 8, 0, 10             # the menu overlay's opening picture: the light at dusk
  = var[1033] = 0
  = var[1016] = 0
  = var[1014] = 0                # the overlay's opening: a flash, the dusk fading into the night
  setflag 1240                   # sky as it pans down to the title, the panels coming in
  = var[21] = 0                  # (the veil opens under it, for the scene that follows)
title_opening:
  yield
  = var[1016] += 1
  gotoif 1, var[1016] < 88, title_opening
  = var[1014] = 1                # settled: "Press START" blinks, and the title's piece plays
  = var[2313] = 0xFFFF           # a piece named there (by an earlier card, or a save) would
  music 1, 0                     # keep music 01 (of the music archive, looping) from starting
  = var[10] = 2
title_wait:                      # START (or A) brings the title menu; BACK held restarts the game
  yield
  gotoif 1, pressed & 0x0010, title_user
  gotoif 1, (pressed & 0x1020) == 0, title_wait
  callslot 4, 4                  # takes this frame's A at once, or sees BACK held for a second
title_user:
  user 0                         # the pad that pressed A is the player's
  presence 0                     # at the title
  yield
  gotoflag 1, 1808, titlemenu    # the storage device is chosen already
  device 0                       # the device selector; flag 1808 once a device is chosen
  device 1
  save 0                         # the saved games on it (variable 1733: 1 found)
  callslot 4, 1                  # none: a clean file image
  gotoif 1, var[1733] != 1, titlemenu
  save 1                         # the save file into the game's image of it
  callslot 4, 1                  # a damaged one is repaired
  gotoif 1, var[1733] != 1, titlemenu
  save 2                         # its slots into the game
  save 3                         # and the settings the options screen keeps
  setflag 801                    # the device holds the game's data (the Extras' Data shows)

titlemenu:
  = var[1740] = 255              # the menu command resets its cursors
  menu
  = var[1016] = 0
  = var[1014] = 3                # the main list unfolds, button by button
  setflag 1240
titlemenu_unfold:
  yield
  = var[1016] += 2
  gotoif 1, var[1016] < 40, titlemenu_unfold
  = var[1014] = 4
titlemenu_wait:
  = var[10] = 10
titlemenu_input:
  menu                           # up and down move the cursor, into variable 1740
  yield
  gotoif 1, pressed & 0x8000, titlemenu_achievements
  gotoif 1, pressed & 0x0020, titlemenu_restart
  gotoif 1, (pressed & 0x1000) == 0, titlemenu_input
  sound 0, 0, 0
  gotoif 1, var[1740] == 0, newgame
  gotoif 1, var[1740] == 1, continue
  gotoif 1, var[1740] == 2, extras
  gotoif 1, var[1740] != 3, titlemenu_input

# Options: the options screen, script 364 in slot 3.
  loadscript 3, 364
  callslot 3, 0
  setflag 801                    # its close wrote the settings to the device
  music 1, 0                     # the screen stopped its own music: the title's plays again
  goto titlemenu_wait

# Y: the system's achievements view (script 367 in slot 4).
titlemenu_achievements:
  callslot 4, 5
  goto titlemenu_input

# BACK held for a second restarts the game, as on the title card (script 367).
titlemenu_restart:
  callslot 4, 8
  goto titlemenu_input

# Extras: the menu overlay's lists and their screens, script 365 in slot 1 (variable 70 its
# answer). Its Theatre is the effect theatre, script 363 in the same slot, until B leaves it for
# the title card; 365 comes back into the slot after it.
extras:
  callslot 1, 1
  textbank 1, placetexts         # the collection lent the places' bank to its descriptions
  gotoif 1, var[70] != 4, titlemenu
theatre:
  clearflag 1240
  musicstop
  call fadeout
  loadscript 1, 363
  callslot 1, 0
  loadscript 1, 365
  group 4, 2                     # the theatre ended group 4 as it left: the menus' threads again
  spawn 4, 0, menus
  callslot 1, 0
  goto title

# Continue: the save grid to load from; a slot with a save loads it (the loader takes over).
continue:
  = var[18] = 1
  call savegrid
  gotoif 1, var[19] == 255, titlemenu_wait
  musicstop                      # the title's music loops until the game leaves the title
  spawn 5, 0, loader
  goto titlemenu_wait

newgame:
  = var[10] = 11
  dialog 0                       # a new box: "Begin a new story?" Yes / No
  dialog 3, 8
  dialog 4, 9
  dialog 4, 10
  dialog 2, 1                    # B answers No
  dialog 6                       # fades in
  dialog 5                       # left and right choose, A answers (into variable 1028)
  dialog 7                       # fades out
  gotoif 1, var[1028] != 0, titlemenu_wait
  = var[1083] = 16               # the title's music fades out with the title
  musicstop
  clearflag 1240
  clearflag 400                  # a new story: no way taken yet
  clearflag 401
  = var[301] = 255

scene:
  = var[100] = 7                 # the lighthouse from the shore fades in over the title (handler
  = var[101] = 1                 # 1, 16 a frame for 16 frames)
  = var[102] = 16
  = var[103] = 16
  = var[104] = 60
  = var[106] = 0
  callslot 2, 1
  seen 100                       # the gallery's first cell is unlocked
  seen 107                       # and Ada's figure (its sixth)
  = var[1850] = 10
  = var[2300] = 0                # the place's name (text bank 1)
  entryload 0, 1, 1              # Ada: picture 1 of bank 1 into entry 0, her part list after it
  partsload
  callslot 2, 2                  # she walks in (entry 0 shown)
  presence 1                     # on the shore
  msgwindow 1
  = var[10] = 3
  = var[300] = 3                 # the page, kept in saves (variables 300 on, flags 400 on)
  showtext 0, 1, 0               # Ada speaks (speaker mask 1: entry 0 talks)
  textwait 0
  = var[10] = 4
  showtext 1, 0, 1, 1            # voice 0 of the voice archive
  textwait 0
  callslot 2, 8                  # Ben comes in
page3:
  = var[10] = 5
  = var[300] = 5
  showtext 1, 3, 8, 2            # Ben speaks: voice 3, speaker mask 8 (entry 3 talks)
  textwait 0

  choice 0, 0                    # three answers in their panels
  choice 1, 3
  choice 1, 4
  choice 1, 5
  choicerun 0                    # fades the choice in
  = var[10] = 6
  choicerun 1                    # until A takes the answer under the cursor
  sound 0, 0, 0                  # the effect of a choice
  choicerun 2, 11                # the answer into variable 11
  gotoif 1, var[11] == 0, sea
  gotoif 1, var[11] == 1, forest
  msgwindow 0                    # the third answer: a memory, then the page again
  callslot 2, 4
  msgwindow 1
  goto page3

sea:
  setflag 10
  setflag 400
  = var[301] = 0
  msgwindow 0
  clearflag 2410                 # Ada stays behind, and Ben
  clearflag 2413
  = var[100] = 8                 # the sea path, by the second shade (handler 7)
  = var[101] = 7
  = var[102] = 16
  = var[103] = 16
  = var[104] = 64
  = var[106] = 0
  callslot 2, 1
  msgwindow 1
  = var[2300] = 1
  presence 2                     # on the sea path
  call caption
  callslot 5, 0                  # the sea's sounds (script 368)
  = var[10] = 7
  = var[300] = 7
  showtext 0, 0, 6
  textwait 0
  auxrun 4                       # the caption closes
  msgwindow 0
  callslot 2, 5                  # night on the sea, to the light
  item 12                        # Ada finds a ship's lantern (its pop-up; the collection keeps it)
  goto closing
forest:
  setflag 11
  setflag 401
  = var[301] = 1
  msgwindow 0
  clearflag 2410
  clearflag 2413
  = var[100] = 9                 # the woods, by rows from the centre (handler 16)
  = var[101] = 16
  = var[102] = 1
  = var[103] = 40
  = var[104] = 70
  = var[106] = 0
  callslot 2, 1
  msgwindow 1
  = var[2300] = 2
  presence 3                     # in the woods
  call caption
  callslot 5, 1                  # the woods' sounds
  = var[10] = 8
  = var[300] = 8
  showtext 0, 0, 7
  textwait 0
  auxrun 4
  msgwindow 0
  callslot 2, 6                  # dusk and night in the woods, to the light
  item 13                        # and in the woods the keeper's key

closing:                         # the light burns again (picture 10, brought by the path)
  msgwindow 0
  seen 103                       # the gallery's chart (its third cell) is unlocked
  = var[10] = 9
  callslot 4, 2                  # the path's end: its achievement, its lines, the lamp's thread
  save 13                        # what every game keeps (the item found, the pictures seen, the
  save 12                        # text read, the play time) in the system block, the file to the
  save 10                        # device
  callslotx 4, 3                 # until A
  yield
  callslot 2, 7                  # it gives way to the title card
  = var[12] += 1
  goto title

# Back to the title from the cursor menu: the story's thread was ended, this one takes its place.
totitle:
  self
  = var[1704] = word[7]
  msgwindow 0
  setflag 1904                   # the page left open is over: the next text starts a new one
  call fadeout
  callslot 2, 3
  clearflag 2410
  goto title

# The branch's place (variable 2300: 1 the sea path, 2 the woods; texts 27, 28) named in
# auxiliary window 0, for display only.
caption:
  auxwindow 0
  gotoif 1, var[2300] == 2, caption_woods
  auxwindow 2, 27
  goto caption_open
caption_woods:
  auxwindow 2, 28
caption_open:
  auxrun 5
  return

fadein:
  = var[21] = 0
  wait 17
  return
fadeout:
  = var[21] = 255
  wait 17
  return

layers:
  = word[33] = 1                 # display kind: the scene
  = word[0] |= 0x20000000        # shown
layers_frame:
  = var[2341] += ((var[2341] < var[21]) - (var[2341] > var[21])) * 15
  yield
  goto layers_frame

sheets:
  imageload 29, 0, 3             # the glyph sheet: bank 0, entry 3
  imageload 30, 0, 4             # the window sheet: bank 0, entry 4
  loadlevels 1                   # the voices' level table (bank 2, entry 1) for the talk frames
  loadthumb 2                    # the save package's icon (bank 2, entry 2), given with each write
  loadscript 2, 366              # the story's scene into slot 2, and the slots it needs
  callslot 2, 0
  loadscript 5, 368              # the paths' sounds into slot 5
  loadscript 4, 367              # the system lines (slot 4), and the line breaker's lists
  callslot 4, 0
  imageload 9, 0, 11             # the menu overlay's sheet and its base picture
  imageload 4, 0, 12
  loadscript 1, 365              # the extras (slot 1): their texts name the items the story awards
  callslot 1, 0
  setflag 12
  end

windows:
  = word[33] = 0                 # display kind: the message windows
  = word[0] |= 0x20000000
windows_frame:
  yield
  goto windows_frame

# The menus' threads, each drawing one display kind over the scene and the windows (display
# order, word 32): the auxiliary windows (4), the menu overlay (7), the history (2), the cursor
# menu (10), the dialog box (11), the status icons (6).
menus:
  spawn 4, 0, saves_shown
  spawn 4, 0, aux_shown
  spawn 4, 0, history_shown
  spawn 4, 0, cursormenu_shown
  spawn 4, 0, dialog_shown
  spawn 4, 0, options_shown
  spawn 4, 0, icons_shown
  = word[32] = 10
  = word[33] = 7
  = word[0] |= 0x20000000
  goto windows_frame
aux_shown:
  = word[32] = 5
  = word[33] = 4
  = word[0] |= 0x20000000
  goto windows_frame
saves_shown:
  = word[32] = 25
  = word[33] = 5
  = word[0] |= 0x20000000
  goto windows_frame
history_shown:                   # shown while variable 16, its opacity, is not 0
  = word[32] = 15
  = word[33] = 2
history_frame:
  = word[34] = var[16]
  = word[0] = (word[0] & ~0x20000000) | ((var[16] != 0) * 0x20000000)
  yield
  goto history_frame
cursormenu_shown:
  = word[32] = 20
  = word[33] = 10
  = word[0] |= 0x20000000
  goto windows_frame
dialog_shown:
  = word[32] = 30
  = word[33] = 11
  = word[0] |= 0x20000000
  goto windows_frame
icons_shown:                     # the message mode's icons and the saving one, over the windows
  = word[32] = 6
  = word[33] = 6
  = word[0] |= 0x20000000
  goto windows_frame
options_shown:                   # while variable 1904 is not 0
  = word[32] = 26
  = word[33] = 9
  = word[0] |= 0x20000000
  goto windows_frame

# START on a page (parts 3 to 5, 7, 8) opens the cursor menu: the story's group waits meanwhile.
# Mode 1: Save, Load, History, Options, Title, Close; B or START closes it.
playmenu:
  yield
  gotoif 1, (pressed & 0x0010) == 0, playmenu
  gotoif 1, (var[10] < 3) | (var[10] > 8) | (var[10] == 6), playmenu
  group 6, 1
  msgmode 0                      # START also switched auto-advance: the menu stops it
  setflag 1286                   # B is the menu's, not the window's
  = var[14] = var[10]
  = var[1737] = 1
  = var[1738] = 2
  cursormenu 0
  = var[1736] = 0
playmenu_in:
  setflag 1286
  = var[1736] += 16
  yield
  gotoif 1, var[1736] < 256, playmenu_in
playmenu_wait:
  = var[10] = 12
playmenu_input:
  cursormenu 1                   # up and down, into variable 1738
  yield
  gotoif 1, pressed & 0x2010, playmenu_close
  gotoif 1, (pressed & 0x1000) == 0, playmenu_input
  sound 0, 0, 0
  gotoif 1, var[1738] == 0, playmenu_save
  gotoif 1, var[1738] == 1, playmenu_load
  gotoif 1, var[1738] == 2, playmenu_history
  gotoif 1, var[1738] == 4, playmenu_title
  gotoif 1, var[1738] == 5, playmenu_close
  call playmenu_out              # Options (script 364 in slot 3): back to the menu after it,
  loadscript 3, 364              # or straight to the page with auto-advance on (START)
  callslot 3, 0
  setflag 801
  gotoif 1, var[51] == 0, playmenu_in
  = var[10] = var[14]
  group 6, 2
  goto playmenu
playmenu_close:
  call playmenu_out
  = var[10] = var[14]
  group 6, 2
  goto playmenu
playmenu_title:
  call playmenu_out
  group 6, 0                     # the story ends at the next frame's start
  yield
  group 6, 2                     # (the group stays paused through the end)
  spawn 6, 0, totitle
  goto playmenu
playmenu_out:
  = var[1736] -= 16
  yield
  gotoif 1, var[1736] > 0, playmenu_out
  clearflag 1286
  return

# Save and Load: the save grid over the page. A save keeps the page's snapshot (taken as its
# text began) in the slot chosen; a load hands the slot to the loader.
playmenu_save:
  thumbnail                      # the save's thumbnail: the scene as the player saves it
  = var[18] = 0
  goto playmenu_grid
playmenu_load:
  = var[18] = 1
playmenu_grid:
  call playmenu_out
  call savegrid
  gotoif 1, (var[18] == 0) | (var[19] == 255), playmenu_in
  spawn 5, 0, loader
  goto playmenu

# The save grid (display kind 5, variable 1905): variable 18 says 0 save, 1 load; the record
# chosen comes back in variable 19 (255: none). Its sheets load into slots 33 and 34 as it opens.
# It opens on the player's own page, slots 50 to 99: the automatic saves of the choices take the
# first page's slots in turn (the oldest giving way once all 50 are used), so a save of the
# player's there would be overwritten. To load, Y turns to the other page
# (variable 210: 1 the player's, 0 the automatic saves).
savegrid:
  setflag 1286
  imageload 33, 0, 13
  imageload 34, 0, 14
  = var[210] = 1
  thumbs 0, 1                    # the page of 50 slots, its thumbnails into slot 31
  = var[1903] = 0
  = var[1905] = 256
savegrid_in:
  = var[1903] += 2
  yield
  gotoif 1, var[1903] < 64, savegrid_in
  = var[10] = 14
savegrid_input:
  yield
  thumbs 1                       # the d-pad moves the cursor; A names the slot (2092, 2093)
  gotoif 1, pressed & 0x2000, savegrid_cancel
  gotoif 1, (var[18] == 1) & ((pressed & 0x8000) != 0), savegrid_page
  gotoif 1, (pressed & 0x1000) == 0, savegrid_input
  sound 0, 0, 0
  gotoif 1, var[18] == 0, savegrid_save
  gotoif 1, var[2092] != 1, savegrid_input   # nothing to load there
  = var[19] = var[2093]
  goto savegrid_out
savegrid_save:
  save 16                        # the snapshot, its thumbnail and the clock into the slot
  thumbs 2                       # its cell shows the new thumbnail (flag 1846: the cell under
  setflag 1846                   # the cursor holds a save now, which the input step saw empty)
  save 13                        # the settings into the system block
  save 12                        # the slots into the save file's image, written to the device
  save 10
  setflag 801
  = var[19] = var[2093]
  = var[10] = 15
  wait 30
  goto savegrid_out
savegrid_page:
  = var[210] = var[210] == 0
  gotoif 1, var[210] == 0, savegrid_automatic
  thumbs 0, 1
  goto savegrid_input
savegrid_automatic:
  thumbs 0, 0
  goto savegrid_input
savegrid_cancel:
  = var[19] = 255
savegrid_out:
  = var[1903] = 1000
savegrid_fade:
  = var[1903] += 2
  yield
  gotoif 1, var[1903] < 1048, savegrid_fade
  = var[1905] = 0
  = var[1903] = 0
  clearflag 1286
  return

# A load: slot variable 19 into the game (or, after X in the history, the entry's page); the
# story's thread goes back to the page the slot kept, and the page's place, Ada and the window
# come back with it.
loader:
  group 6, 1
  clearflag 1286
  call fadeout
  clearflag 1240
  callslot 4, 7                  # the save slot of variable 19, or the history's entry
  callslot 2, 3                  # whatever the story's scene was doing is at rest
  setflag 1904                   # the page left open is over
  = var[10] = var[300]
  = var[1850] = 10
  = var[2407] = 0xFFFF           # the slot's picture words came back with the save: the
  = var[2609] = 0xFFFF           # pictures they name are loaded anew
  effectload 1, var[2300] + 7
  entryload 0, 1, 1
  partsload
  callslot 2, 9                  # and Ben, on his page
  msgwindow 1
  call fadein
  gotoif 1, var[300] < 7, loader_done
  call caption
loader_done:
  group 6, 2
  end

# The history over the page: up and down scroll it, A replays an entry's voice, B goes back to
# the cursor menu.
playmenu_history:
  call playmenu_out
  setflag 1286
  msglog 0
  = var[16] = 0
playmenu_history_in:
  = var[16] += 32
  yield
  gotoif 1, var[16] < 256, playmenu_history_in
  = var[10] = 13
playmenu_history_input:
  msglog 1
  yield
  gotoif 1, pressed & 0x4000, playmenu_rewind
  gotoif 1, (pressed & 0x2000) == 0, playmenu_history_input
  msglog 5                       # a replayed voice stops
  = var[16] = 0
  goto playmenu_in
# X: the story goes back to the page of the entry under the cursor; the loader shows it again.
playmenu_rewind:
  callslot 4, 6                  # variable 160: 1 when the entry kept its page
  gotoif 1, var[160] == 0, playmenu_history_input
  msglog 5
  = var[16] = 0
  spawn 5, 0, loader
  goto playmenu

# Layout records: 0 the main window, 8 the choice, 9 the history. Fields: 2, 3 where the main
# window's text starts; 6, 7 the name's offset from it (65456 is -80); 8, 9 and 16, 17 the name's
# and the text's glyph scale (32 full size); 5 the name's widest; 10 the line's width; 11 where
# the wait mark goes (2 after the text); 18 the line gap; 21 the gap between answers. An answer is
# centred in a line of field 10's width from the screen's left edge (fields 2 and 3 are the main
# window's only): 1280 centres it on the screen, where its panel and arrows are.
mainlayout:
  .le16 0, 0, 100, 540, 0, 400, 0, 65456, 30, 30, 1080, 2, 0, 0, 0, 0, 28, 28, 10, 2, 0, 0
choicelayout:
  .le16 0, 0, 0, 0, 0, 400, 0, 0, 32, 32, 1280, 0, 0, 0, 0, 0, 28, 28, 10, 2, 0, 16
generaltexts:
  .le16 11
placetexts:
  .le16 26
historylayout:
  .le16 0, 0, 100, 120, 0, 400, 0, 65456, 30, 30, 1080, 2, 0, 0, 0, 0, 28, 28, 10, 2, 0, 16

.msg "{name}Ada{/name}The lighthouse on the point has been dark for a week.{expr var[220] += 1}{wait}"
.msg "{name}Ada{/name}Someone has to find out why before the fishing boats come home.{page}"
.msg "{name}Ben{/name}Then we go tonight. Which way do we take?{wait}"
.msg "Along the shore"
.msg "Through the woods"
.msg "Let me think again"
.msg "The sea is calm, and the path runs along it to the light.{page}"
.msg "Under the pines the path is dark, but it climbs straight to the light.{page}"
.msg "Begin a new story?"
.msg "Yes"
.msg "No"
# The screens' words (text bank 0, entries 0 to 14).
.msg "Damaged"
.msg "No save"
.msg "Play time"
.msg "Saved"
.msg "-"
.msg "-"
.msg " "
.msg ":"
.msg "m"
.msg "s"
.msg "h"
.msg "."
.msg "%"
.msg "/"
.msg "Locked"
# The places (text bank 1, entries 0 to 2).
.msg "The shore below the lighthouse"
.msg "The sea path"
.msg "The woods"
