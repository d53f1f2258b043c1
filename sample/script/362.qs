# The sample game: its start-up script (slot 0).
#
# A logo movie (A skips it), a title card with music, a scene of three pages in the main window
# over the lighthouse (a name plate, one line voiced, Ada blinking and talking), a choice of
# three answers with a sound on the choice, two short branches that set their own flags and show
# their own places, a closing picture; then the title card again. Variable 10 names the part on
# screen (the end-to-end test waits for it): 1 the logo, 2 title card, 3 to 5 the pages, 6 the
# choice, 7 and 8 the branches, 9 the closing picture. Variable 11 holds the answer, 12 the rounds
# played; flag 12 is set once the text's sheets are in.
#
# A thread of display kind 1 shows the scene: effect slot 0 (variables 2400 to 2419) the
# full-screen picture, picture entry 0 (2600 to 2619) Ada, the movie at level 2, and colour
# overlay 1 (2340 to 2342) a black veil at level 40 that the thread fades towards variable 21 by
# 15 a frame. A second thread shows the message windows (display kind 0). Script 364 (slot 2)
# holds the scene effects: the changes of picture through effect handlers, Ada's walk, the sea's
# waves, the light's flash.
start:
  scenereset 0                   # a new game: flags, variables, settings, history, scene defaults
  scenereset 4                   # the section reset fills the drifting sprites' table; the scene
  scenereset 1                   # defaults again after it
  = var[1012] = 1                # the pad drives the text: A completes and advances, B hides it
  setflag 1842                   # START switches auto-advance on and off
  slotcreate 1, 29, 2048, 256    # the glyph sheet and the window sheet, loaded while the logo
  slotcreate 1, 30, 2048, 1024   # plays
  slotcreate 1, 0, 2048, 1024    # effect slot 0's picture (variable 1800 names slot 0)
  slotcreate 1, 4, 512, 512      # picture entry 0's sheet (variable 1850 names slot 4)
  msglayout 0, mainlayout
  msglayout 8, choicelayout
  = var[2408] = 1                # effect slot 0 at level 1, its picture from the top left,
  = var[2409] = 0                # drawn plainly (handler 0)
  = var[2411] = 0
  = var[2610] = 5                # Ada at level 5, her feet (the sheet's pivot) at 330, 700,
  = var[2600] = 330              # drawn by the plain kind (2)
  = var[2601] = 700
  = var[2615] = 2
  = var[2882] = 2                # the movie at level 2
  = var[2342] = 40               # the veil over every level, black, opaque to begin with
  = var[2340] = 0
  = var[2341] = 255
  = var[21] = 255
  spawn 1, 0, layers
  spawn 2, 0, windows
  = var[12] = 0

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
  effectload 1, 6                # the title picture (bank 0, picture 6) into effect slot 0
  setflag 2400                   # effect slot 0 shown
  music 1, 0                     # music 01 of the music archive
  call fadein
  = var[10] = 2
  waitinput 0x5000, 1            # A begins
  gotoinput 1, 0x4000, 1, theatre  # X opens the effect theatre
  yield

scene:
  = var[22] = 7                  # the lighthouse from the shore fades in over the title (handler 1,
  = var[23] = 1                  # 16 a frame for 16 frames)
  = var[25] = 16
  = var[26] = 16
  callslot 2, 1
  entryload 0, 1, 1              # Ada: picture 1 of bank 1 into entry 0, her part list after it
  partsload
  callslot 2, 2                  # and walks in (entry 0 shown)
  msgwindow 1
  = var[10] = 3
  showtext 0, 1, 0               # Ada speaks (speaker mask 1: entry 0 talks)
  textwait 0
  = var[10] = 4
  showtext 1, 0, 1, 1            # voice 0 of the voice archive
  textwait 0
page3:
  = var[10] = 5
  showtext 0, 0, 2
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
  goto page3                     # the third answer: read the page again

sea:
  setflag 10
  clearflag 2410                 # Ada stays behind
  = var[22] = 8                  # the sea path, by column strips (handler 9, 2 a frame)
  = var[23] = 9
  = var[25] = 2
  = var[26] = 48
  callslot 2, 1
  callslot 2, 3                  # its waves
  = var[10] = 7
  showtext 0, 0, 6
  textwait 0
  goto closing
forest:
  setflag 11
  clearflag 2410
  = var[22] = 9                  # the woods, by rows from the centre (handler 16)
  = var[23] = 16
  = var[25] = 1
  = var[26] = 40
  callslot 2, 1
  = var[10] = 8
  showtext 0, 0, 7
  textwait 0

closing:
  msgwindow 0
  callslot 2, 5                  # the sea calms
  = var[22] = 10                 # the light burns again, by columns from the edges (handler 13)
  = var[23] = 13
  = var[25] = 2
  = var[26] = 28
  callslot 2, 1
  callslot 2, 4                  # with a flash and a burst
  = var[10] = 9
  waitinput 0x1000, 1
  yield
  call fadeout
  callslot 2, 5                  # the flare goes
  = var[12] += 1
  goto title

theatre:                         # script 363 in slot 1, until B leaves it
  yield
  call fadeout
  loadscript 1, 363
  callslot 1, 0
  goto title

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
  loadscript 2, 364              # the story's scene effects into slot 2
  callslot 2, 0
  setflag 12
  end

windows:
  = word[33] = 0                 # display kind: the message windows
  = word[0] |= 0x20000000
windows_frame:
  yield
  goto windows_frame

# Layout records: 0 the main window, 8 the choice. Fields: 2, 3 where the main window's text
# starts; 6, 7 the name's offset from it (65456 is -80); 8, 9 and 16, 17 the name's and the
# text's glyph scale (32 full size); 5 the name's widest; 10 the line's width; 11 where the wait
# mark goes (2 after the text); 18 the line gap; 21 the gap between answers. An answer is
# centred in a line of field 10's width from the screen's left edge (fields 2 and 3 are the main
# window's only): 1280 centres it on the screen, where its panel and arrows are.
mainlayout:
  .le16 0, 0, 100, 540, 0, 400, 0, 65456, 30, 30, 1080, 2, 0, 0, 0, 0, 28, 28, 10, 2, 0, 0
choicelayout:
  .le16 0, 0, 0, 0, 0, 400, 0, 0, 32, 32, 1280, 0, 0, 0, 0, 0, 28, 28, 10, 2, 0, 16

.msg "{name}Ada{/name}The lighthouse on the point has been dark for a week.{wait}"
.msg "{name}Ada{/name}Someone has to find out why before the fishing boats come home.{page}"
.msg "{name}Ben{/name}Then we go tonight. Which way do we take?{wait}"
.msg "Along the shore"
.msg "Through the woods"
.msg "Let me think again"
.msg "The sea is calm, and the path runs along it to the light.{page}"
.msg "Under the pines the path is dark, but it climbs straight to the light.{page}"
