# Chain-loaded over slot 1 by script 363.
start:
  end
chained:                         # label 1: the chain load goes on here
  = var[106] = word[5] & 0xFFFF  # still slot 1
  = var[107] = var[2321]         # the file the load brought into it
idle:
  yield
  goto idle
