# The extras (read into slot 1 at start-up; the start-up script calls its first label once, and
# its second from the title menu's Extras): the menu overlay's lists of the picture gallery, the
# sound list, the collection, the statistics, the erase of all data and the effect theatre, each
# a full-screen screen over a backdrop. Its texts are also text bank 2, which names the items the
# story awards (the item pop-ups) and the collection's rows.
#
# Variable 10 names what is on screen: 40 the Extras list, 130 the Records list, 131 the Data
# list, 41 the collection, 42 the statistics, 43 the sound list, 44 the gallery's grid, 45 once a
# picture of it opens in the viewer, 80 and 81 the erase of all data. Variable 70 is the answer
# for the caller: 4 Theatre, 6 Back (the caller plays the theatre itself, as it needs this slot).
# Variables 201 to 205 are the lists' own.
# Each screen loads its own sheet into texture slot 33 as it opens (their cells lie over one
# another) and the backdrop's into slot 34; the transition counter (variable 1903) brings it in
# from 0 to 80 and takes it out from 1000 to 1048.
setup:
  textbank 2, itemtexts          # the items' heading and names, the collection's rows
  slotcreate 1, 8, 2048, 1024    # the sound list's picture atlas, and the title card's opening
  setflag 802                    # the Extras list shows all four of its buttons
  slotcreate 1, 6, 2048, 1024    # the gallery's thumbnails and the viewer's second picture
  return

# The Extras menu: lists of the menu overlay (flag 1240, over its base picture), the title
# menu's main list folding away as list 3 unfolds. List 3 (variable 10 = 40): Gallery, Sounds,
# Records, Theatre. Records opens list 0 (Collection, Data, Statistics) while the device holds the
# game's data (flag 801), else list 4 (Collection, Statistics), each button with its picture, and
# the picture changes as the cursor moves (variable 10 = 130); Data opens list 1 (Erase data,
# Back; variable 10 = 131). B goes back a list. The menu command moves the cursor of the list
# shown and publishes it into variable 1741. From one sub-list to another the first folds over
# v = 32 to 16 of its change layout, where the main list is already gone, and the next unfolds
# over 16 to 32 of its own: the main list stays away. A screen opens over the title picture, the
# overlay cleared.
extras:
  = mem[0x827A0D6C, 0] = 0       # list 3's cursor on Gallery
  = var[203] = 9                 # the main list folds, list 3 unfolds
  = var[201] = 0
  = var[202] = 32
  call menu_anim
extras_list:
  = var[1014] = 10
  = var[10] = 40
extras_input:
  menu
  yield
  gotoif 1, pressed & 0x2000, extras_back
  gotoif 1, (pressed & 0x1000) == 0, extras_input
  sound 0, 0, 0
  gotoif 1, var[1741] == 2, records
  gotoif 1, var[1741] == 3, extras_theatre
  clearflag 1240
  gotoif 1, var[1741] == 1, sounds
  goto gallery
extras_theatre:
  = var[70] = 4
  goto extras_out
extras_back:
  = var[70] = 6
extras_out:                      # list 3 folds; the caller's next picture follows
  = var[203] = 9
  = var[201] = 32
  = var[202] = 16
  call menu_anim
  return
# From a screen opened from list 3: the list unfolds again.
extras_return:
  setflag 1240
  = var[203] = 9
  = var[201] = 16
  = var[202] = 32
  call menu_anim
  goto extras_list

# Records: the buttons' pictures into slots 5 to 7 (the gallery takes them as it opens):
# Collection the sea, where the lantern was found; Data the shore; Statistics the woods.
records:
  slotcreate 1, 5, 2048, 1024
  slotcreate 1, 7, 2048, 1024
  imageload 5, 0, 8
  imageload 7, 0, 7
  imageload 6, 0, 9
  = mem[0x827A0D60, 0] = 0       # lists 0 and 4 on Collection, its picture the one before
  = mem[0x827A0D70, 0] = 0
  = mem[0x827A0D84, 0] = 0
  = var[203] = 9
  = var[201] = 32
  = var[202] = 16
  call menu_anim
records_in:                      # the list unfolds as its button's picture wipes in
  = var[204] = 6 + 6 * (flag[801] == 0)      # the layout shown: 6 (list 0) or 12 (list 4)
  = var[203] = var[204] - 1
  = var[201] = 16
  = var[202] = 32
  call menu_anim
records_list:
  = var[1014] = var[204]
  = var[10] = 130
records_input:
  = var[1016] = 32
  menu                           # a move sets variable 1016 to 16
  gotoif 1, var[1016] == 16, records_change
  yield
  gotoif 1, pressed & 0x2000, records_back
  gotoif 1, (pressed & 0x1000) == 0, records_input
  sound 0, 0, 0
  = var[205] = var[1741] * (1 + (var[204] == 12))   # 0 Collection, 1 Data, 2 Statistics
  gotoif 1, var[205] == 1, data
  clearflag 1240
  gotoif 1, var[205] == 2, stats
  goto collection
records_change:                  # the new button's picture over the last one's (layout 13 or 14)
  = var[1014] = 13 + (var[204] == 12)
records_change_step:
  yield
  = var[1016] -= 2
  gotoif 1, var[1016] != 0, records_change_step
  goto records_list
records_back:
  = var[203] = var[204] - 1
  = var[201] = 32
  = var[202] = 16
  call menu_anim
  goto extras_return
# From a screen opened from the Records list: the list unfolds again over its picture.
records_return:
  setflag 1240
  goto records_in

# Data: Erase data (while a storage device is chosen) and Back. A lone Back is cursor 1.
data:
  = mem[0x827A0D64, 0] = flag[1807] | (flag[1808] == 0)
  = var[203] = 5
  = var[201] = 32
  = var[202] = 16
  call menu_anim
data_in:
  = var[203] = 7
  = var[201] = 16
  = var[202] = 32
  call menu_anim
data_list:
  = var[1014] = 8
  = var[10] = 131
data_input:
  menu
  yield
  gotoif 1, pressed & 0x2000, data_back
  gotoif 1, (pressed & 0x1000) == 0, data_input
  sound 0, 0, 0
  gotoif 1, var[1741] == 0, erase
data_back:
  = var[203] = 7
  = var[201] = 32
  = var[202] = 16
  call menu_anim
  goto records_in

# Layout variable 203 of the menu overlay, its animation (variable 1016) going from variable 201
# to variable 202, 2 a frame.
menu_anim:
  = var[1014] = var[203]
  = var[1016] = var[201]
menu_anim_step:
  yield
  = var[1016] += ((var[1016] < var[202]) - (var[1016] > var[202])) * 2
  gotoif 1, var[1016] != var[202], menu_anim_step
  return

# Erase data, once the dialog box has it answered Yes: the saves, the settings (their defaults),
# the screens' state and the progress flags and variables, the device's file with them (variable
# 10: 80 while the box asks, 81 once erased); the box asks over the title picture. Then the
# Extras list again (the device holds no data: flag 801 went with the flags).
erase:
  = var[203] = 7
  = var[201] = 32
  = var[202] = 16
  call menu_anim
  clearflag 1240
  = var[10] = 80
  dialog 0
  dialog 3, 147
  dialog 4, 148
  dialog 4, 149
  dialog 2, 1                    # B answers No
  dialog 6
  dialog 5
  dialog 7
  setflag 1240
  gotoif 1, var[1028] != 0, data_in
  resetstate 1
  save 13
  save 12
  save 10
  = var[10] = 81
  yield
  goto extras_return

# Each screen's thread draws its display kind while the screen's variable is set, then ends.
# The backdrop's style is the caller's (variable 1735): 0 the line-scan, with its sheet (bank 0
# entry 14), 1 the panel style, the statistics', with its own (entry 45), or 2 the gradient, the
# gallery's, with its own (entry 36).
screenin:
  gotoif 1, var[1735] == 2, screenin_gradient
  gotoif 1, var[1735] == 1, screenin_panel
  imageload 34, 0, 14
  goto screenin_go
screenin_panel:
  imageload 34, 0, 45
  goto screenin_go
screenin_gradient:
  imageload 34, 0, 36
screenin_go:
  = var[1903] = 0
screenin_step:
  = var[1903] += 2
  yield
  gotoif 1, var[1903] < 80, screenin_step   # from 64 to 80 the cursors and boxes fade in
  return
screenout:
  = var[1903] = 1000
screenout_step:
  = var[1903] += 2
  yield
  gotoif 1, var[1903] < 1048, screenout_step
  = var[1903] = 0
  = var[1735] = 0                # the line-scan again, as the start-up script's screens take it
  return

# The collection of every game played (flag 1907: the persistent view, mode 3), the cursor on
# the entry of the item found last; found entries show "+", the others "?". Y turns to the
# short table (variable 2303 = 1: its 42 rows of 10, variable 10 = 82) and back. B goes back.
collection:
  textbank 1, descriptiontexts   # the entries' descriptions (the caller puts the places back)
  imageload 33, 0, 17
  setflag 1907
  collection 4
  clearflag 1907                 # (it also keeps the story's items from showing a pop-up)
  = var[1735] = 0
  = var[1900] = 256
  spawn 4, 1, collection_shown
  call screenin
  = var[10] = 41
collection_input:
  collection 1                   # the d-pad moves the cursor over the grid
  yield
  gotoif 1, pressed & 0x8000, collection_table
  gotoif 1, (pressed & 0x2000) == 0, collection_input
  call screenout
  = var[1900] = 0
  = var[2303] = 0
  goto records_return
collection_table:
  = var[2303] = var[2303] == 0
  setflag 1907
  collection 4                   # opened again on the other table
  clearflag 1907
  = var[10] = 41 + 41 * var[2303]
  goto collection_input
collection_shown:
  = word[32] = 25
  = word[33] = 8
  = word[0] |= 0x20000000
collection_frame:
  yield
  gotoif 1, var[1900] != 0, collection_frame
  end

# The statistics: the play time, the share of the text read, the completion. B goes back.
stats:
  imageload 33, 0, 18
  = var[1735] = 1                # the panel style
  = var[1131] = 256
  spawn 4, 1, stats_shown
  call screenin
  = var[10] = 42
  waitinput 0x2000, 1
  yield
  call screenout
  = var[1131] = 0
  goto records_return
stats_shown:
  = word[32] = 25
  = word[33] = 12
  = word[0] |= 0x20000000
stats_frame:
  yield
  gotoif 1, var[1131] != 0, stats_frame
  end

# The sound list: the title's music stops; A plays the entry under the cursor on channel 4, X
# stops it, Y changes the play mode; B goes back and the title's music plays again.
sounds:
  imageload 33, 0, 19
  imageload 8, 0, 20             # the pictures that come and go while an entry plays
  musicstop
  soundlist 0
  = var[1735] = 0
  = var[1132] = 256
  spawn 4, 1, sounds_shown
  call screenin
  = var[10] = 43
sounds_input:
  soundlist 1
  yield
  gotoif 1, (pressed & 0x2000) == 0, sounds_input
  musicstop
  call screenout
  = var[1132] = 0
  music 1, 0
  goto extras_return
sounds_shown:
  = word[32] = 25
  = word[33] = 14
  = word[0] |= 0x20000000
sounds_frame:
  yield
  gotoif 1, var[1132] != 0, sounds_frame
  end

# The picture gallery: the scene's map view over the seen table. A cell none of whose pictures
# has been seen shows as locked; A on another opens its first seen picture in the viewer, which
# asks for it by flag 1310 (variable 1106 the request, 1107 the picture of bank 0): request 0
# into texture slot 0, 1 into slot 2 (the viewer's two pictures take turns). In the viewer X and
# Y zoom, the d-pad pans, A the next seen picture or back to the grid, B back to the grid; B on
# the grid (flag 1311) goes back to the list. The map view's reset also sets the layers' slot
# variables, and the viewer's first picture is effect slot 0's: the title picture comes back.
#
# The chart (cell 2, a tile-map picture of 2048 by 1040 once a path of the story is played) asks
# by requests 4 and 5: the map's two tile sheets into picture entries 3 and 7 (texture slots 7
# and 11) and the map itself (bank 0 entries 33 to 35), then its two halves composed into the
# picture set the request names (4: slots 0 and 1, 5: slots 2 and 3; `mapmasks` picks them and
# `mapview 2` composes). Requests 10 and 11 are the same picture again: the map is still loaded.
# Once the keeper's key is found (flag 2523) the woods, sub-map 1, are laid over both halves.
# Variable 140 keeps the map's picture number (a later request rewrites 1107).
#
# Ada's figure (cell 5, a multi-part picture of bank 1 with its part list) asks by requests 6
# (into set 0: picture entry 0, texture slot 4) and 7 (set 1: entry 1, slot 5); 8 and 9 ask for
# the figure the other set holds (variables 141 and 142 keep them). Slot 4 is the menu overlay's
# base picture: it is loaded again as the gallery closes.
gallery:
  slotcreate 1, 2, 2048, 1024    # the viewer's second picture (the story's clouds lend it the slot)
  slotcreate 1, 1, 2048, 1024    # the other halves of the two sets, as the chart needs them
  slotcreate 1, 3, 2048, 1024
  slotcreate 1, 7, 2048, 1024    # the chart's tile sheets
  slotcreate 1, 11, 2048, 1024
  slotcreate 1, 5, 512, 512      # a figure's second set (the first is slot 4, the menu's base)
  imageload 33, 0, 21
  imageload 6, 0, 22
  mapview 0
  clearflag 1310
  clearflag 1311
  = var[1735] = 2                # the gradient
  = var[1105] = 256
  spawn 4, 1, gallery_shown
  call screenin
  = var[10] = 44
gallery_input:
  mapview 1
  gotoflag 1, 1310, gallery_load
  gotoflag 1, 1311, gallery_close
  yield
  goto gallery_input
gallery_load:
  clearflag 1310
  gotoif 1, var[1106] == 0, gallery_load0
  gotoif 1, var[1106] == 1, gallery_load1
  gotoif 1, var[1106] == 4, gallery_map0
  gotoif 1, var[1106] == 5, gallery_map1
  gotoif 1, var[1106] == 10, gallery_chart0
  gotoif 1, var[1106] == 11, gallery_chart1
  gotoif 1, var[1106] == 6, gallery_parts0
  gotoif 1, var[1106] == 7, gallery_parts1
  gotoif 1, var[1106] == 8, gallery_parts1again
  gotoif 1, var[1106] == 9, gallery_parts0again
  goto gallery_input             # the sample's seen cells ask for nothing else
gallery_load0:
  imageload 0, 0, var[1107]
  goto gallery_loaded
gallery_load1:
  imageload 2, 0, var[1107]
  goto gallery_loaded
gallery_map0:
  = var[140] = var[1107]
  mapload 8, 128, 33
gallery_chart0:
  mapmasks 1, 2
  goto gallery_chart
gallery_map1:
  = var[140] = var[1107]
  mapload 8, 128, 33
gallery_chart1:
  mapmasks 4, 8
gallery_chart:
  mapview 2
  gotoif 1, var[140] != 2, gallery_loaded
  gotoflag 0, 2523, gallery_loaded
  mapblit 1, 0, 1, 0, 0, 0, 2048, 528   # the halves as the view's refresh cut them
  mapblit 1, 1, 1, 0, 0, 512, 2048, 528
  goto gallery_loaded
gallery_parts0again:
  = var[143] = var[142]
  goto gallery_parts0load
gallery_parts0:
  = var[143] = var[1107]
gallery_parts0load:
  = var[141] = var[143]
  entryload 0, 1, var[143]       # picture entry 0's texture (slot 4) and its part list
  partsload
  goto gallery_loaded
gallery_parts1again:
  = var[143] = var[141]
  goto gallery_parts1load
gallery_parts1:
  = var[143] = var[1107]
gallery_parts1load:
  = var[142] = var[143]
  entryload 0, 2, var[143]       # entry 1's (slot 5)
  partsload
gallery_loaded:
  = var[10] = 45
  yield
  goto gallery_input
gallery_close:
  clearflag 1311
  call screenout
  = var[1105] = 0
  maprelease                     # the chart's sheets and slots are pictures' again
  = var[2609] = 0xFFFF           # entries 0 and 1 lent their textures: the story loads Ada anew
  = var[2629] = 0xFFFF
  slotcreate 1, 4, 2048, 1024    # and the menu's base picture comes back into slot 4 (its
  = var[4] = 0xFFFF              # word still names it)
  imageload 4, 0, 12
  effectload 1, 6
  goto extras_return
gallery_shown:
  = word[32] = 25
  = word[33] = 13
  = word[0] |= 0x20000000
gallery_frame:
  yield
  gotoif 1, var[1105] != 0, gallery_frame
  end

itemtexts:
  .le16 0
descriptiontexts:
  .le16 1

# The old Extras list's words (texts 0 to 5, and 146): the overlay's buttons carry their own
# labels now, but text bank 2 numbers its entries from text 0.
.msg "Gallery"
.msg "Sounds"
.msg "Collection"
.msg "Statistics"
.msg "Theatre"
.msg "Back"
# Text bank 2 from text 0 (its entries are these texts' numbers): 68 and 72 name the
# collection's rows of the two items, 79 and 80 head an item's pop-up (items below 12, the
# others), 81 + n names item n (12 the sea path's, 13 the woods'), 145 labels the collection's
# first columns. The collection's descriptions are text bank 1 from text 1 while it shows
# (entries 68 and 72 are texts 69 and 73). The texts between them are read by nothing.
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
# 68 to 73
.msg "The sea path"
.msg "Washed up below the path, still dry inside."
.msg ""
.msg ""
.msg "The woods"
.msg "Hung on a pine by the keeper's gate."
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
# 79, 80
.msg "Kept"
.msg "Found"
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
# 93, 94: items 12 and 13
.msg "A ship's lantern"
.msg "The keeper's key"
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
.msg ""
# 145
.msg "Found"
# 146: the Extras list's Erase all data; 147 to 149 its dialog box.
.msg "Erase all data"
.msg "Erase every save and setting?"
.msg "Yes"
.msg "No"
