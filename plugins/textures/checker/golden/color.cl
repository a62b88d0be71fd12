	float4 hitP = rayState->rayHitPoint * 0.3f;
	float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
	hitTexUV = uvwgen_hitUVW();
	float2 _uv = (float2)( hitTexUV.x, hitTexUV.y ) * 2.0f;
	float f = 1.0f-(float)((int)(floor(_uv.x)+floor(_uv.y))&1);
	float4 whiteCol = (float4)( 1.0f, 1.0f, 1.0f, 1.0f );
	float4 blackCol = (float4)( 0.0f, 0.0f, 0.0f, 1.0f );
	float4 tempColor66;
	{
		tempColor66 = sample_color();
	}
	whiteCol = tempColor66;
	{
		tempColor66 = sample_color();
	}
	blackCol = tempColor66;
	result = whiteCol*f + blackCol*(1.0f-f);
