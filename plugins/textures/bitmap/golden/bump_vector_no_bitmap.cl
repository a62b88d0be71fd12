float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
Matrix43 uvwMat66;
Matrix43 uvwTexTransform;
matMakeIdentity43( &uvwTexTransform );
