# The sample game: its start-up script (slot 0).
#
# A logo card, a title card with music, a scene of three pages in the main window (a name
# plate, one line voiced), a choice of three answers with a sound on the choice, two short
# branches that set their own flags, a closing card; then the title card again. Variable 10 names
# the part on screen (the end-to-end test waits for it): 1 the logo, 2 title card, 3 to 5 the
# pages, 6 the choice, 7 and 8 the branches, 9 the closing card. Variable 11 holds the answer,
# 12 the rounds played.
#
# Cards are full-screen fills drawn by a second thread (display kind 3), which fades its alpha
# towards variable 21 by 15 a frame in the colour of variable 20. A third thread shows the
# message windows (display kind 0).
start:
  = var[1012] = 1                # the pad drives the text: A completes and advances, B hides it
  setflag 1842                   # START switches auto-advance on and off
  slotcreate 1, 29, 2048, 256    # the glyph sheet: bank 0, entry 3
  imageload 29, 0, 3
  slotcreate 1, 30, 2048, 1024   # the window sheet: bank 0, entry 4
  imageload 30, 0, 4
  msglayout 0, mainlayout
  msglayout 8, choicelayout
  spawn 1, 0, backdrop
  spawn 2, 0, windows
  = var[12] = 0

logo:
  = var[20] = 0xE8E8F0
  call fadein
  = var[10] = 1
  waitinputfor 120, 0x1000, 1    # A skips the logo
  yield
  call fadeout

title:
  music 1, 0                     # music 01 of the music archive
  = var[20] = 0x203060
  call fadein
  = var[10] = 2
  waitinput 0x1000, 1            # A begins
  yield
  call fadeout

scene:
  = var[20] = 0x506070
  call fadein
  msgwindow 1
  = var[10] = 3
  showtext 0, 0, 0
  textwait 0
  = var[10] = 4
  showtext 1, 0, 0, 1            # voice 0 of the voice archive
  textwait 0
page3:
  = var[10] = 5
  showtext 0, 1, 2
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
  call fadeout
  = var[20] = 0x2060C0
  call fadein
  = var[10] = 7
  showtext 0, 0, 6
  textwait 0
  goto closing
forest:
  setflag 11
  call fadeout
  = var[20] = 0x208040
  call fadein
  = var[10] = 8
  showtext 0, 0, 7
  textwait 0

closing:
  msgwindow 0
  call fadeout
  = var[20] = 0xC08040
  call fadein
  = var[10] = 9
  waitinput 0x1000, 1
  yield
  call fadeout
  = var[12] += 1
  goto title

fadein:
  = var[21] = 255
  wait 17
  return
fadeout:
  = var[21] = 0
  wait 17
  return

backdrop:
  = word[33] = 3                 # display kind: fill
  = word[34] = 0                 # its alpha
  = word[0] |= 0x20000000        # shown
backdrop_frame:
  = word[47] = var[20]
  = word[34] += ((word[34] < var[21]) - (word[34] > var[21])) * 15
  yield
  goto backdrop_frame

windows:
  = word[33] = 0                 # display kind: the message windows
  = word[0] |= 0x20000000
windows_frame:
  yield
  goto windows_frame

# Layout records: 0 the main window, 8 the choice. Fields: 2, 3 where the text starts; 6, 7 the
# name's offset from it (65456 is -80); 8, 9 and 16, 17 the name's and the text's glyph scale
# (32 full size); 5 the name's widest; 10 the line's width; 11 where the wait mark goes (2 after
# the text); 18 the line gap; 21 the gap between answers.
mainlayout:
  .le16 0, 0, 100, 540, 0, 400, 0, 65456, 30, 30, 1080, 2, 0, 0, 0, 0, 28, 28, 10, 2, 0, 0
choicelayout:
  .le16 0, 0, 530, 200, 0, 400, 0, 0, 32, 32, 480, 0, 0, 0, 0, 0, 28, 28, 10, 2, 0, 16

.msg "{name}Ada{/name}The lighthouse on the point has been dark for a week.{wait}"
.msg "{name}Ada{/name}Someone has to find out why before the fishing boats come home.{page}"
.msg "{name}Ben{/name}Then we go tonight. Which way do we take?{wait}"
.msg "Along the shore"
.msg "Through the woods"
.msg "Let me think again"
.msg "The sea is calm, and the path runs along it to the light.{page}"
.msg "Under the pines the path is dark, but it climbs straight to the light.{page}"
