result=0.25f;
