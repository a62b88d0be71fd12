	{
		Matrix43 uvwMat;
		float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
		hitTexUV,uvwMat = uvwgen_hitAndMatrixUVW();
		float4 dTDdx = matPostMultVec( &uvwMat, rayState->dPdx );
		float4 dTDdy = matPostMultVec( &uvwMat, rayState->dPdy );
		float4 pmin = (float4)(0.0f,0.0f,0.0f,0.0f);
		float4 pmax = (float4)(0.0f,0.0f,0.0f,0.0f);
		pmin.x = min( dTDdx.x, pmin.x ); pmin.y = min( dTDdx.y, pmin.y ); pmin.z = min( dTDdx.z, pmin.z );
		pmax.x = max( dTDdx.x, pmax.x ); pmax.y = max( dTDdx.y, pmax.y ); pmax.z = max( dTDdx.z, pmax.z );
		pmin.x = min( dTDdy.x, pmin.x ); pmin.y = min( dTDdy.y, pmin.y ); pmin.z = min( dTDdy.z, pmin.z );
		pmax.x = max( dTDdy.x, pmax.x ); pmax.y = max( dTDdy.y, pmax.y ); pmax.z = max( dTDdy.z, pmax.z );
		float4 duvw = pmax - pmin;
		float2 _uv = (float2)( hitTexUV.x, hitTexUV.y ) * 2.0f;
		float2 _uvDX = (float2)( hitTexUV.x + duvw.x, hitTexUV.y ) * 2.0f;
		float2 _uvDY = (float2)( hitTexUV.x, hitTexUV.y + duvw.y ) * 2.0f;
		float f =   1.0f-(float)((int)(floor(_uv.x)+floor(_uv.y))&1);
		float fDX = 1.0f-(float)((int)(floor(_uvDX.x)+floor(_uvDX.y))&1);
		float fDY = 1.0f-(float)((int)(floor(_uvDY.x)+floor(_uvDY.y))&1);
		float whiteIntens = 0.f;
		float blackIntens = 0.f;
		float4 whiteCol = (float4)( 1.0f, 1.0f, 1.0f, 1.0f );
		float4 blackCol = (float4)( 0.0f, 0.0f, 0.0f, 1.0f );
		float4 whiteBump = (float4)( 1.0f, 1.0f, 1.0f, 1.0f );
		float4 blackBump = (float4)( 0.0f, 0.0f, 0.0f, 1.0f );
		float4 tempColor66;
		{
			tempColor66 = sample_bumpVector();
		}
		whiteBump = tempColor66;
		{
			tempColor66 = sample_color();
		}
		whiteCol = tempColor66;
		{
			tempColor66 = sample_bumpVector();
		}
		blackBump = tempColor66;
		{
			tempColor66 = sample_color();
		}
		blackCol = tempColor66;
		whiteIntens = (whiteCol.x+whiteCol.y+whiteCol.z) / 3.0f;
		blackIntens = (blackCol.x+blackCol.y+blackCol.z) / 3.0f;
		float difIntens = whiteIntens - blackIntens;
		fDX -= f;
		fDY -= f;
		if( duvw.x ) { fDX *= 1.0f / duvw.x; }
		if( duvw.y ) { fDY *= 1.0f / duvw.y; }
		matInvertSelf43( &uvwMat );
		bump = matPostMultVec43MtxOnly( &uvwMat, (float4)( -fDX, -fDY, 0.0f, 0.0f ) ) + whiteBump*f + blackBump*(1.0f-f);
		}
